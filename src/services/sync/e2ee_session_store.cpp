/*
 * Moves the remembered encryption secrets between the secure store and memory, one awaited entry
 * at a time, so a failure part-way leaves the earlier entries changed. The password passes through
 * temporary texts, which scope guards clear on the way out.
 */
#include "e2ee_session_store.h"

#include "platform/secure_store.h"

#include <algorithm>

namespace ondrel::services {

namespace {

QString key(const char *name) { return QString::fromLatin1(name); }

// Overwrites the characters of a text that held a secret. The text's own buffer is wiped only
// when nothing else shares it; the store hands back unshared texts.
void wipe(QString &text)
{
    if (text.isDetached())
        std::fill(text.data(), text.data() + text.size(), QChar(u'\0'));
    text.clear();
}

// Declare it right after the text it refers to: it is then destroyed first, and runs on an
// exception as well.
struct WipeOnExit
{
    QString &text;
    ~WipeOnExit() { wipe(text); }
};

} // namespace

QCoro::Task<E2eeSessionSnapshot> E2eeSessionStore::load()
{
    E2eeSessionSnapshot snapshot;
    snapshot.email = co_await m_store.read(key(kEmailKey));
    std::optional<QString> password = co_await m_store.read(key(kMasterPasswordKey));
    if (password) {
        WipeOnExit wipeText{*password};
        QByteArray utf8 = password->toUtf8();
        snapshot.masterPassword = crypto::SecureBytes::copyOf(utf8);
        utf8.fill('\0');
    }
    snapshot.probeNonceB64 = co_await m_store.read(key(kProbeNonceKey));
    snapshot.probeCiphertextB64 = co_await m_store.read(key(kProbeCiphertextKey));
    co_return snapshot;
}

// Takes the probe ciphertext before the nonce, though it writes them the other way round; both are
// texts, so swapped arguments would still compile.
QCoro::Task<> E2eeSessionStore::save(QString email, crypto::SecureBytes masterPassword, QString probeCiphertextB64,
                                     QString probeNonceB64)
{
    co_await m_store.write(key(kEmailKey), email);
    {
        QString password = QString::fromUtf8(masterPassword.view());
        WipeOnExit wipeText{password};
        // Wiped before the write suspends, so these bytes do not stay around while the store
        // works.
        masterPassword.wipe();
        co_await m_store.write(key(kMasterPasswordKey), password);
    }
    co_await m_store.write(key(kProbeNonceKey), probeNonceB64);
    co_await m_store.write(key(kProbeCiphertextKey), probeCiphertextB64);
}

QCoro::Task<> E2eeSessionStore::clear()
{
    co_await m_store.remove(key(kEmailKey));
    co_await m_store.remove(key(kMasterPasswordKey));
    co_await m_store.remove(key(kProbeNonceKey));
    co_await m_store.remove(key(kProbeCiphertextKey));
}

} // namespace ondrel::services
