/*
 * Reads another process's accessibility tree with D-Bus round trips and flattens it into lists of
 * nodes. The constructor connects to the accessibility bus, and attach() must then succeed once to
 * fix the bus name that later queries start from; before that, shown() is empty and the searches
 * built on it find nothing. The tree is not cached: each search walks it again, so polling sees
 * changes. A node carries only its bus name and object path as a handle, which text() and
 * extents() send back for current values.
 */
#include "accessible_app.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QPair>

using namespace Qt::StringLiterals;

namespace ondrel::test {
namespace {

const QString kAccessible = u"org.a11y.atspi.Accessible"_s;
const QString kRootPath = u"/org/a11y/atspi/accessible/root"_s;
// Qt keeps connections in a process-wide table under this name, and connecting again under a name
// in use returns the existing connection. Keep one AccessibleApp alive at a time.
const QString kBusConnectionName = u"ondrel-test-accessibility"_s;

// AT-SPI's state bit of a shown element (first word). (Qt 6.4 reports no disabled state for
// Qt Quick controls: a test cannot read whether a button is enabled from here.)
constexpr int kStateVisible = 30;

// Trees of real screens stay far below this; a deeper walk is a cycle.
constexpr int kMaxDepth = 64;

QString a11yBusAddress()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(u"org.a11y.Bus"_s, u"/org/a11y/bus"_s, u"org.a11y.Bus"_s, u"GetAddress"_s);
    // Waits longer than callOn() does, since the service behind this name may first have to be
    // started.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().toString();
}

QDBusMessage callOn(const QDBusConnection &bus, const QString &service, const QString &path, const QString &interface,
                    const QString &method, const QVariantList &arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    return bus.call(call, QDBus::Block, 5000);
}

// A default QDBusArgument reports UnknownType, so the callers' currentType() checks catch a failed
// call and a reply of the wrong shape alike.
QDBusArgument firstArgument(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusArgument>();
}

QString stringProperty(const QDBusConnection &bus, const QString &service, const QString &path, const QString &name)
{
    const QDBusMessage reply =
        callOn(bus, service, path, u"org.freedesktop.DBus.Properties"_s, u"Get"_s, {kAccessible, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Properties.Get wraps its result in a D-Bus variant, so the string has to be unwrapped from
    // QDBusVariant first.
    return reply.arguments().first().value<QDBusVariant>().variant().toString();
}

// GetChildren: a(so).
QList<QPair<QString, QString>> childrenOf(const QDBusConnection &bus, const QString &service, const QString &path)
{
    // A child is named by service and path together, because it may live on another connection
    // than its parent. A failed call gives an empty list, just like a leaf.
    QList<QPair<QString, QString>> children;
    const QDBusArgument arg = firstArgument(callOn(bus, service, path, kAccessible, u"GetChildren"_s));
    if (arg.currentType() != QDBusArgument::ArrayType)
        return children;
    arg.beginArray();
    while (!arg.atEnd()) {
        QString childService;
        QDBusObjectPath childPath;
        arg.beginStructure();
        arg >> childService >> childPath;
        arg.endStructure();
        children.append({childService, childPath.path()});
    }
    arg.endArray();
    return children;
}

// GetState: au, the first word holding the states this client reads.
quint32 stateWord(const QDBusConnection &bus, const QString &service, const QString &path)
{
    // A failed call or an empty array gives 0, so walk() takes an element that has just vanished
    // as not shown.
    const QDBusArgument arg = firstArgument(callOn(bus, service, path, kAccessible, u"GetState"_s));
    if (arg.currentType() != QDBusArgument::ArrayType)
        return 0;
    QList<quint32> words;
    arg.beginArray();
    while (!arg.atEnd()) {
        quint32 word = 0;
        arg >> word;
        words << word;
    }
    arg.endArray();
    return words.value(0);
}

// The index must stay within 0 to 31, as a wider shift of a 32-bit word is undefined. For index
// 30, 0x40000000 >> 30 is 1, so the bit is set.
bool bit(quint32 word, int index) { return (word >> index) & 1u; }

QRect extentsOf(const QDBusConnection &bus, const QString &service, const QString &path)
{
    // The argument must be unsigned to match the method's D-Bus signature; 0 selects screen
    // coordinates.
    const QDBusArgument arg = firstArgument(
        callOn(bus, service, path, u"org.a11y.atspi.Component"_s, u"GetExtents"_s, {QVariant::fromValue(0u)}));
    if (arg.currentType() != QDBusArgument::StructureType)
        return {};
    int x = 0, y = 0, w = 0, h = 0;
    arg.beginStructure();
    arg >> x >> y >> w >> h;
    arg.endStructure();
    return QRect(x, y, w, h);
}

} // namespace

AccessibleApp::AccessibleApp() : m_bus(QDBusConnection::connectToBus(a11yBusAddress(), kBusConnectionName)) {}

// Frees the name, so that the next instance opens a new connection; this one closes once m_bus,
// the last reference, is gone.
AccessibleApp::~AccessibleApp() { QDBusConnection::disconnectFromBus(kBusConnectionName); }

bool AccessibleApp::attach(qint64 pid)
{
    // The first match is kept for the object's lifetime, whatever pid a later call passes.
    if (!m_service.isEmpty())
        return true;
    if (!m_bus.isConnected())
        return false;
    const QStringList names = m_bus.interface()->registeredServiceNames().value();
    // Only unique names (":1.5") are considered, as a well-known name is just an alias of one. A
    // process may own several connections, so the search goes on past one whose root has no
    // children.
    for (const QString &name : names) {
        if (!name.startsWith(u':') || m_bus.interface()->servicePid(name).value() != quint64(pid))
            continue;
        // Registered once the root answers with a window below it.
        if (!childrenOf(m_bus, name, kRootPath).isEmpty()) {
            m_service = name;
            return true;
        }
    }
    return false;
}

void AccessibleApp::walk(const QString &service, const QString &path, QList<AccessibleNode> &out, int depth) const
{
    if (depth > kMaxDepth)
        return;
    for (const auto &[childService, childPath] : childrenOf(m_bus, service, path)) {
        // Asked first, because a hidden element is dropped together with its whole subtree, which
        // saves all further calls below it.
        const quint32 state = stateWord(m_bus, childService, childPath);
        if (!bit(state, kStateVisible))
            continue;
        AccessibleNode node;
        node.service = childService;
        node.path = childPath;
        // The role decides whether the description is fetched: the substring test accepts
        // "password text" as well as "text", but not "push button".
        node.role =
            callOn(m_bus, childService, childPath, kAccessible, u"GetRoleName"_s).arguments().value(0).toString();
        node.name = stringProperty(m_bus, childService, childPath, u"Name"_s);
        if (node.role.contains(u"text"_s))
            node.description = stringProperty(m_bus, childService, childPath, u"Description"_s);
        // Appending before the recursion puts parents ahead of their children, so find() returns
        // the outer of two nested matches.
        out << node;
        walk(childService, childPath, out, depth + 1);
    }
}

QList<AccessibleNode> AccessibleApp::shown() const
{
    QList<AccessibleNode> nodes;
    if (!m_service.isEmpty())
        walk(m_service, kRootPath, nodes, 0);
    return nodes;
}

std::optional<AccessibleNode> AccessibleApp::find(const QString &role, const QString &text) const
{
    // Matches are exact. The description counts only when the name is empty: name "" with
    // description "Email" matches "Email", name "Login" with the same description does not.
    for (const AccessibleNode &node : shown())
        if ((role.isEmpty() || node.role == role)
            && (node.name == text || (node.name.isEmpty() && node.description == text)))
            return node;
    return std::nullopt;
}

bool AccessibleApp::showsText(const QString &text) const
{
    // Compares names only, so unlike find() it does not take a placeholder for shown text.
    for (const AccessibleNode &node : shown())
        if (node.name == text)
            return true;
    return false;
}

QString AccessibleApp::text(const AccessibleNode &node) const
{
    // The offsets are signed; an end of -1 means up to the end of the text.
    const QDBusMessage reply = callOn(m_bus, node.service, node.path, u"org.a11y.atspi.Text"_s, u"GetText"_s,
                                      {QVariant::fromValue(0), QVariant::fromValue(-1)});
    return reply.arguments().value(0).toString();
}

QRect AccessibleApp::extents(const AccessibleNode &node) const { return extentsOf(m_bus, node.service, node.path); }

QRect AccessibleApp::windowExtents() const
{
    const auto windows = childrenOf(m_bus, m_service, kRootPath);
    if (windows.isEmpty())
        return {};
    return extentsOf(m_bus, windows.first().first, windows.first().second);
}

QString AccessibleApp::dump() const
{
    QString text;
    // One line per node, such as: text "" (Email).
    for (const AccessibleNode &node : shown()) {
        text += node.role + u" \""_s + node.name + u'"';
        if (!node.description.isEmpty())
            text += u" ("_s + node.description + u')';
        text += u'\n';
    }
    return text;
}

} // namespace ondrel::test
