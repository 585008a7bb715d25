/*
 * Replaces the tags of an MPEG file: the old ones are stripped, then a fresh ID3v2 tag is filled
 * with text and picture frames and saved. Frames are allocated with new and handed to the tag,
 * which frees them.
 */
#include "id3_tag_writer.h"

#include <QFile>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <stdexcept>
#include <string>

namespace ondrel::test {

namespace {

// TagLib keeps UTF-16 code units, one per wchar_t: each unit is copied unchecked.
TagLib::String unitsOf(const QString &text)
{
    std::wstring units;
    units.reserve(size_t(text.size()));
    for (const QChar c : text)
        units.push_back(wchar_t(c.unicode()));
    return TagLib::String(units);
}

void addText(TagLib::ID3v2::Tag &tag, const char *id, const std::optional<QString> &text)
{
    // An unset text adds no frame, which differs from a text that is set but empty.
    if (!text)
        return;
    auto *frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF16);
    frame->setText(unitsOf(*text));
    tag.addFrame(frame); // the tag owns the frame
}

} // namespace

void Id3TagWriter::write(const QString &mp3Path, const Frames &frames)
{
    const QByteArray name = QFile::encodeName(mp3Path);
    TagLib::MPEG::File file(name.constData());
    if (!file.isValid())
        throw std::runtime_error("TagLib cannot open " + name.toStdString());
    // Stripping comes first so that ID3v2Tag(true) creates an empty tag and no earlier frame mixes
    // with the new ones. It changes the file at once: if the save below fails, the old tags are
    // already gone.
    file.strip(TagLib::MPEG::File::AllTags);
    TagLib::ID3v2::Tag *tag = file.ID3v2Tag(true);
    addText(*tag, "TIT2", frames.title);
    addText(*tag, "TPE1", frames.artist);
    for (const Picture &p : frames.pictures) {
        auto *frame = new TagLib::ID3v2::AttachedPictureFrame;
        frame->setType(TagLib::ID3v2::AttachedPictureFrame::Type(p.type));
        frame->setMimeType(TagLib::String(p.mimeType.toStdString()));
        frame->setPicture(TagLib::ByteVector(p.data.constData(), unsigned(p.data.size())));
        tag->addFrame(frame);
    }
    if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers))
        throw std::runtime_error("TagLib cannot save " + name.toStdString());
}

} // namespace ondrel::test
