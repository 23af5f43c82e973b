/*
 * Runs two real Syncthing processes on the loopback address and keeps them in step with a test. A
 * node makes its home and device ID with generate(), then start() writes its configuration,
 * launches the process and waits for its log to say that the REST interface listens. The pair
 * generates both nodes before it starts either, because each configuration carries the other's ID
 * and port; folders are then shared, settled, paused and removed over REST. The pair's waits go
 * through waitUntil(), which polls both nodes' event streams and tries its condition again
 * whenever a poll ends. Problems come back as text, with an empty string for success.
 */
#include "tests/support/syncthing.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTimer>
#include <QUrlQuery>

#include <memory>
#include <vector>

namespace korvo::test {

namespace {

// Qt's timers and process waits used here take an int of milliseconds, which holds about 24 days.
int msOf(std::chrono::milliseconds d) {
    return static_cast<int>(d.count());
}

// The alphabet has 26 + 26 + 10 = 62 characters and bounded(62) gives 0 to 61, so the string's
// closing null is never picked. Letters and digits alone let the key go into the XML configuration
// and the request header without escaping.
QString randomKey() {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString key;
    for (int i = 0; i < 32; ++i) {
        key.append(QLatin1Char(alphabet[QRandomGenerator::global()->bounded(62)]));
    }
    return key;
}

// Ports nobody listens on now, all different: each is held until all are found.
std::vector<quint16> freePorts(int count) {
    std::vector<std::unique_ptr<QTcpServer>> held;
    std::vector<quint16> ports;
    for (int i = 0; i < count; ++i) {
        auto server = std::make_unique<QTcpServer>();
        if (!server->listen(QHostAddress::LocalHost, 0)) {
            // An empty result stands for failure, which the caller notices by comparing the size
            // with the count it asked for.
            return {};
        }
        ports.push_back(server->serverPort());
        held.push_back(std::move(server));
    }
    // The listeners close as `held` goes out of scope, which leaves the ports for the nodes to
    // bind.
    return ports;
}

// Runs the event loop until the reply is finished or the time is up; false when it is not.
bool finish(QNetworkReply* reply, int timeoutMs) {
    // A reply that has already finished does not emit its signal again, so without this look the
    // loop would run for the whole timeout.
    if (reply->isFinished()) {
        return true;
    }
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // With the loop as its receiver, a timer still pending when the reply finishes first dies with
    // the loop instead of calling into a dead object.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return reply->isFinished();
}

} // namespace

SyncthingNode::SyncthingNode(QString name) : name_(std::move(name)) {
    // A proxy of the environment would see the loopback calls, or refuse them.
    net_.setProxy(QNetworkProxy::NoProxy);
    // Error output joins standard output, so the one readyRead handler collects both in log_. It
    // is connected here, ahead of the handler that start() adds for the same signal, and Qt calls
    // handlers in the order of connection: start() therefore looks at a log that already holds the
    // new output.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&process_, &QProcess::readyRead, [this] { readLog(); });
}

SyncthingNode::~SyncthingNode() {
    stop();
}

QString SyncthingNode::program() {
    return QStandardPaths::findExecutable(QStringLiteral("syncthing"));
}

void SyncthingNode::readLog() {
    log_.append(process_.readAll());
    // Cutting to half the limit keeps the removal rare. A log of 70 KiB loses its first 38 KiB and
    // keeps the newest 32 KiB; the next cut comes only after more than 32 KiB of further output.
    if (log_.size() > 64 * 1024) {
        log_.remove(0, log_.size() - 32 * 1024);
    }
}

QString SyncthingNode::logTail() const {
    // The count is in bytes, so the cut can fall inside a UTF-8 character; fromUtf8 then puts a
    // replacement character there.
    const QByteArray tail = log_.right(3000);
    return QStringLiteral("\n--- end of %1's log ---\n%2").arg(name_, QString::fromUtf8(tail));
}

// Creates the node's identity in its home folder and notes the ports and key that start() writes
// out later. It has to succeed on both nodes before either is started, since start() reads the
// peer's device ID and listen port. Returns the problem, or an empty string.
QString SyncthingNode::generate(quint16 listenPort, quint16 guiPort) {
    if (!home_.isValid()) {
        return QStringLiteral("no home for %1").arg(name_);
    }
    listenPort_ = listenPort;
    guiPort_ = guiPort;
    apiKey_ = randomKey();
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(program(),
              {QStringLiteral("generate"), QStringLiteral("--home=") + home_.path(),
               QStringLiteral("--no-default-folder"), QStringLiteral("--skip-port-probing")});
    if (!run.waitForFinished(30000) || run.exitCode() != 0) {
        return QStringLiteral("syncthing generate failed for %1: %2")
            .arg(name_, QString::fromUtf8(run.readAll()));
    }
    // A second, short run only prints the ID that belongs to the home just generated; it does not
    // stay up as a server.
    run.start(program(), {QStringLiteral("serve"), QStringLiteral("--home=") + home_.path(),
                          QStringLiteral("--device-id")});
    if (!run.waitForFinished(30000) || run.exitCode() != 0) {
        return QStringLiteral("no device ID for %1").arg(name_);
    }
    // A device ID is 56 characters in eight groups of seven with a dash between them: 56 + 7 = 63.
    // The channels are merged, so a warning printed beside the ID changes the length too and shows
    // up in the message.
    deviceId_ = QString::fromLatin1(run.readAllStandardOutput()).trimmed();
    return deviceId_.size() == 63
               ? QString()
               : QStringLiteral("odd device ID for %1: %2").arg(name_, deviceId_);
}

// Launches the node with the peer as its only other device, at a fixed loopback address, since
// with discovery off it has no other way to find it. All eight values go in through a single arg()
// call, which does not look for place markers inside the values it has inserted; the ports are
// turned into strings because that overload takes strings only. Returns once the REST interface
// listens, or with the problem.
QString SyncthingNode::start(const SyncthingNode& peer, std::chrono::milliseconds timeout) {
    // Written whole, so that nothing of the generated defaults (listening on every address,
    // discovery, relays, NAT traversal, usage reports, upgrades, crash reports) is ever on.
    const QString config =
        QStringLiteral(R"(<configuration version="36">
    <device id="%1" name="%2"><address>dynamic</address></device>
    <device id="%3" name="%4"><address>tcp://127.0.0.1:%5</address></device>
    <gui enabled="true" tls="false"><address>127.0.0.1:%6</address><apikey>%7</apikey></gui>
    <options>
        <listenAddress>tcp://127.0.0.1:%8</listenAddress>
        <globalAnnounceEnabled>false</globalAnnounceEnabled>
        <localAnnounceEnabled>false</localAnnounceEnabled>
        <relaysEnabled>false</relaysEnabled>
        <natEnabled>false</natEnabled>
        <urAccepted>-1</urAccepted>
        <reconnectionIntervalS>1</reconnectionIntervalS>
        <startBrowser>false</startBrowser>
        <autoUpgradeIntervalH>0</autoUpgradeIntervalH>
        <crashReportingEnabled>false</crashReportingEnabled>
        <stunKeepaliveStartS>0</stunKeepaliveStartS>
    </options>
</configuration>
)")
            .arg(deviceId_, name_, peer.deviceId_, peer.name_, QString::number(peer.listenPort_),
                 QString::number(guiPort_), apiKey_, QString::number(listenPort_));
    // This replaces the config.xml that generate left in the home. The certificate and key beside
    // it stay, so the device ID read earlier remains the node's own.
    QFile file(QDir(home_.path()).filePath(QStringLiteral("config.xml")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config.toUtf8()) < 0) {
        return QStringLiteral("cannot write %1's configuration").arg(name_);
    }
    file.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("STNODEFAULTFOLDER"), QStringLiteral("1"));
    env.insert(QStringLiteral("STNOUPGRADE"), QStringLiteral("1"));
    // Syncthing lets these variables override the address, the API key and the folders given by
    // the configuration and the command line. One set in the developer's shell would make the node
    // listen or look somewhere other than where the REST calls go.
    for (const char* override : {"STGUIADDRESS", "STGUIAPIKEY", "STHOMEDIR", "STCONFDIR"}) {
        env.remove(QString::fromLatin1(override));
    }
    process_.setProcessEnvironment(env);
    process_.start(program(), {QStringLiteral("serve"), QStringLiteral("--home=") + home_.path(),
                               QStringLiteral("--no-browser"), QStringLiteral("--no-restart")});
    if (!process_.waitForStarted(msOf(timeout))) {
        return QStringLiteral("%1 did not start: %2").arg(name_, process_.errorString());
    }
    // Its log says when the REST interface listens; the output arrives through the event loop.
    const QByteArray ready = "GUI and API listening on 127.0.0.1:" + QByteArray::number(guiPort_);
    QEventLoop loop;
    const auto connection = QObject::connect(&process_, &QProcess::readyRead, &loop, [&] {
        if (log_.contains(ready)) {
            loop.quit();
        }
    });
    // A process that dies at once, on a bad configuration for instance, ends the wait here rather
    // than at the timeout.
    QObject::connect(&process_, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(msOf(timeout), &loop, &QEventLoop::quit);
    // The line may have come in during waitForStarted; entering the loop then could mean waiting
    // for output that has already passed.
    if (!log_.contains(ready) && running()) {
        loop.exec();
    }
    QObject::disconnect(connection);
    // The loop ends alike for the ready line, an exit and the timeout, so the log decides which it
    // was.
    if (!log_.contains(ready)) {
        return QStringLiteral("%1's REST interface did not come up").arg(name_) + logTail();
    }
    return {};
}

// Asks for a clean shutdown first and kills only when that does not work. The answer to the
// request is ignored, since the wait below shows whether it took effect. At worst this takes about
// 21 seconds: 6 for the request, 10 for the exit and 5 after the kill.
void SyncthingNode::stop() {
    if (!running()) {
        return;
    }
    rest("POST", QStringLiteral("/rest/system/shutdown"), {}, std::chrono::seconds(5));
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// Sends without waiting; the caller takes ownership of the reply. `path` may carry a query, which
// has to be set apart because setPath would encode the question mark as part of the path.
// "/rest/db/status?folder=x" splits at index 15 into "/rest/db/status" and "folder=x". Without a
// question mark the index is -1, for which left() returns the whole string.
QNetworkReply* SyncthingNode::send(const QByteArray& verb, const QString& path,
                                   const QByteArray& body, int timeoutMs) {
    QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(guiPort_));
    const qsizetype query = path.indexOf(QLatin1Char('?'));
    url.setPath(path.left(query));
    if (query >= 0) {
        url.setQuery(path.mid(query + 1));
    }
    QNetworkRequest request(url);
    request.setRawHeader("X-API-Key", apiKey_.toLatin1());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(timeoutMs);
    return net_.sendCustomRequest(request, verb, body);
}

// A blocking call that keeps the event loop running, so log output and event polls move on while
// it waits. An empty `body` object sends no body at all. An answer that is not JSON leaves `json`
// null without setting `error`, and the callers then read missing values from an empty object.
SyncthingNode::Reply SyncthingNode::rest(const QByteArray& verb, const QString& path,
                                         const QJsonObject& body,
                                         std::chrono::milliseconds timeout) {
    const QByteArray bytes =
        body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    std::unique_ptr<QNetworkReply> reply(send(verb, path, bytes, msOf(timeout)));
    Reply out;
    // The extra second lets the request's own transfer timeout strike first, which gives a proper
    // network error. With a timeout of 5 s that is 5000 ms against 6000 ms here.
    if (!finish(reply.get(), msOf(timeout) + 1000)) {
        reply->abort();
        out.error = QStringLiteral("%1 %2 on %3 gave no answer")
                        .arg(QString::fromLatin1(verb), path, name_);
        return out;
    }
    // Read before the error check, because the body of a refused request often says why it was
    // refused.
    const QByteArray answer = reply->readAll();
    if (reply->error() != QNetworkReply::NoError) {
        out.error = QStringLiteral("%1 %2 on %3: %4 %5")
                        .arg(QString::fromLatin1(verb), path, name_, reply->errorString(),
                             QString::fromUtf8(answer));
        return out;
    }
    out.json = QJsonDocument::fromJson(answer);
    return out;
}

// A long poll: the node answers as soon as it has events newer than lastEventId_, or after a
// second with none. That second is also what makes waitUntil() try its condition again on a quiet
// node. The position is fixed when the request is sent, so a node should have one poll out at a
// time and its events taken before the next, or the same events would be added twice.
QNetworkReply* SyncthingNode::pollEvents() {
    return send("GET", QStringLiteral("/rest/events?since=%1&timeout=1").arg(lastEventId_), {},
                10000);
}

// Expects a finished reply. A failed one leaves lastEventId_ where it was, so the next poll asks
// for the same events again.
QString SyncthingNode::takeEvents(QNetworkReply* reply) {
    const QByteArray answer = reply->readAll();
    if (reply->error() != QNetworkReply::NoError) {
        return QStringLiteral("events of %1: %2").arg(name_, reply->errorString());
    }
    for (const QJsonValue& v : QJsonDocument::fromJson(answer).array()) {
        const QJsonObject event = v.toObject();
        // After events 41 and 42 the next poll asks for those since 42; max() keeps the position
        // from ever going back.
        lastEventId_ = std::max(lastEventId_, event.value(QStringLiteral("id")).toInteger());
        events_.append(event);
    }
    return {};
}

// Looks only at events from index `from` on. A caller that notes the size of events() before it
// acts is not misled by an older event of the same type. The folder's ID may stand under "folder"
// or under "id" in the event's data, and either matches.
bool SyncthingNode::sawFolderEvent(qsizetype from, const QString& type,
                                   const QString& folder) const {
    for (qsizetype i = from; i < events_.size(); ++i) {
        const QJsonObject& e = events_[i];
        const QJsonObject data = e.value(QStringLiteral("data")).toObject();
        if (e.value(QStringLiteral("type")).toString() == type &&
            (data.value(QStringLiteral("folder")).toString() == folder ||
             data.value(QStringLiteral("id")).toString() == folder)) {
            return true;
        }
    }
    return false;
}

SyncthingPair::SyncthingPair() = default;
SyncthingPair::~SyncthingPair() = default;

// Ports 0 and 1 are A's for syncing and for REST, 2 and 3 are B's. Both calls in each braced list
// run before the loop looks at their results, so B is generated, or started, even when A failed;
// A's problem is the one reported then.
QString SyncthingPair::start(std::chrono::milliseconds timeout) {
    const std::vector<quint16> ports = freePorts(4);
    if (ports.size() != 4) {
        return QStringLiteral("no free ports on 127.0.0.1");
    }
    for (const QString& problem :
         {a.generate(ports[0], ports[1]), b.generate(ports[2], ports[3])}) {
        if (!problem.isEmpty()) {
            return problem;
        }
    }
    for (const QString& problem : {a.start(b, timeout), b.start(a, timeout)}) {
        if (!problem.isEmpty()) {
            return problem;
        }
    }
    // A failed call or a missing key falls through empty objects to false, which just means asking
    // again. Both sides are asked, as one can report the connection before the other does.
    const auto connected = [](SyncthingNode& node, const SyncthingNode& peer) {
        const SyncthingNode::Reply r = node.rest("GET", QStringLiteral("/rest/system/connections"));
        return r.error.isEmpty() && r.json.object()
                                        .value(QStringLiteral("connections"))
                                        .toObject()
                                        .value(peer.deviceId())
                                        .toObject()
                                        .value(QStringLiteral("connected"))
                                        .toBool();
    };
    return waitUntil([&] { return connected(a, b) && connected(b, a); }, timeout,
                     QStringLiteral("A and B connected"));
}

namespace {

// The folder's state on one side ("idle", "scanning", "syncing", ...); empty while it has no
// folder of that name running.
QString folderState(SyncthingNode& node, const QString& folderId) {
    // An error gives the empty string as well, which is how a side without the folder answers. The
    // ID goes into the address as it stands, here and in the other calls, so it must not hold
    // characters such as & or ? that mean something there.
    const SyncthingNode::Reply r =
        node.rest("GET", QStringLiteral("/rest/db/status?folder=") + folderId);
    return r.error.isEmpty() ? r.json.object().value(QStringLiteral("state")).toString()
                             : QString();
}

} // namespace

// Each change of a configuration waits until that side has taken it up before the next: a side
// that heard of a folder from its peer before it ran the folder itself dropped the connection
// ("no such folder"), and did not always come back.
QString SyncthingPair::share(const QString& folderId, const QString& pathA, const QString& pathB,
                             std::chrono::milliseconds timeout) {
    // B is configured and seen idle before the request to A goes out. Both sides get the same
    // folder with the same two devices; only the path differs.
    for (SyncthingNode* node : {&b, &a}) {
        QJsonObject folder{
            {QStringLiteral("id"), folderId},
            {QStringLiteral("label"), folderId},
            {QStringLiteral("path"), node == &a ? pathA : pathB},
            {QStringLiteral("type"), QStringLiteral("sendreceive")},
            {QStringLiteral("devices"),
             QJsonArray{QJsonObject{{QStringLiteral("deviceID"), a.deviceId()}},
                        QJsonObject{{QStringLiteral("deviceID"), b.deviceId()}}}},
            {QStringLiteral("fsWatcherEnabled"), true},
            {QStringLiteral("fsWatcherDelayS"), 1},
            {QStringLiteral("rescanIntervalS"), 5},
            // Without it a folder keeps no conflict copy: the losing save is gone.
            {QStringLiteral("maxConflicts"), 10},
            {QStringLiteral("paused"), false},
        };
        const SyncthingNode::Reply r =
            node->rest("POST", QStringLiteral("/rest/config/folders"), folder);
        if (!r.error.isEmpty()) {
            return r.error;
        }
        const QString problem =
            waitUntil([&] { return folderState(*node, folderId) == QLatin1String("idle"); },
                      timeout, QStringLiteral("%1 running on %2").arg(folderId, node->name()));
        if (!problem.isEmpty()) {
            return problem;
        }
    }
    const QDir from(pathA);
    const QDir to(pathB);
    return waitUntil(
        [&] {
            // Compares the files directly in A's folder, hidden ones included, but does not go
            // into subfolders, and a file that only B has goes unnoticed. With no files in A's
            // folder this is true at once. A file that cannot be opened yet on B counts as not
            // there, so the wait goes on.
            for (const QString& name : from.entryList(QDir::Files | QDir::Hidden)) {
                QFile mine(from.filePath(name));
                QFile theirs(to.filePath(name));
                if (!mine.open(QIODevice::ReadOnly) || !theirs.open(QIODevice::ReadOnly) ||
                    mine.readAll() != theirs.readAll()) {
                    return false;
                }
            }
            return true;
        },
        timeout, QStringLiteral("B holding A's files of %1").arg(folderId));
}

// Waits until neither side lacks anything. A side's status tells what it still needs itself, and
// its completion figure tells what it believes the peer still needs; asking both sides both
// questions catches a change that only one of them knows about so far. A missing state or
// completion reads as empty or 0 and so counts as not settled.
QString SyncthingPair::settle(const QString& folderId, std::chrono::milliseconds timeout) {
    const auto settled = [&](SyncthingNode& node, const SyncthingNode& peer) {
        const SyncthingNode::Reply status =
            node.rest("GET", QStringLiteral("/rest/db/status?folder=") + folderId);
        const SyncthingNode::Reply peers =
            node.rest("GET", QStringLiteral("/rest/db/completion?folder=%1&device=%2")
                                 .arg(folderId, peer.deviceId()));
        const QJsonObject s = status.json.object();
        const QJsonObject c = peers.json.object();
        return status.error.isEmpty() && peers.error.isEmpty() &&
               s.value(QStringLiteral("state")).toString() == QLatin1String("idle") &&
               s.value(QStringLiteral("needTotalItems")).toInteger() == 0 &&
               c.value(QStringLiteral("completion")).toDouble() == 100 &&
               c.value(QStringLiteral("needItems")).toInteger() == 0;
    };
    return waitUntil([&] { return settled(a, b) && settled(b, a); }, timeout,
                     QStringLiteral("%1 settled on both sides").arg(folderId));
}

QString SyncthingPair::unshare(const QString& folderId, std::chrono::milliseconds timeout) {
    // An index still on its way to a side that no longer has the folder would drop the
    // connection, as at a share.
    if (const QString problem = settle(folderId, timeout); !problem.isEmpty()) {
        return problem;
    }
    // The second side keeps the folder until the first is seen to have dropped it.
    for (SyncthingNode* node : {&a, &b}) {
        if (!node->running()) {
            continue;
        }
        const SyncthingNode::Reply r =
            node->rest("DELETE", QStringLiteral("/rest/config/folders/") + folderId);
        if (!r.error.isEmpty()) {
            return r.error;
        }
        const QString problem =
            waitUntil([&] { return folderState(*node, folderId).isEmpty(); }, timeout,
                      QStringLiteral("%1 gone from %2").arg(folderId, node->name()));
        if (!problem.isEmpty()) {
            return problem;
        }
    }
    return {};
}

// Pauses or resumes one side's folder and waits until that has taken effect. The PATCH names only
// `paused`, which leaves the folder's other settings as they are.
QString SyncthingPair::setPaused(SyncthingNode& node, const QString& folderId, bool paused,
                                 std::chrono::milliseconds timeout) {
    const QString type = paused ? QStringLiteral("FolderPaused") : QStringLiteral("FolderResumed");
    // Noted before the request, so that an event already collected from an earlier pause or resume
    // does not end the wait.
    const qsizetype from = node.events().size();
    const SyncthingNode::Reply r =
        node.rest("PATCH", QStringLiteral("/rest/config/folders/") + folderId,
                  QJsonObject{{QStringLiteral("paused"), paused}});
    if (!r.error.isEmpty()) {
        return r.error;
    }
    return waitUntil(
        [&] {
            // For a pause the event is enough. After a resume the folder must also have come back
            // to idle, as the event can arrive while it is still starting or scanning.
            return node.sawFolderEvent(from, type, folderId) &&
                   (paused || folderState(node, folderId) == QLatin1String("idle"));
        },
        timeout, QStringLiteral("%1 on %2").arg(type, node.name()));
}

// Tries `done` again each time a poll of either node ends, until it holds, a node dies or the time
// is up. `done` comes first in each round, so a condition that already holds wins over an expired
// deadline. It may make REST calls that take their own time, and the deadline is looked at only
// between rounds, so the whole wait can run past `timeout`.
QString SyncthingPair::waitUntil(const std::function<bool()>& done,
                                 std::chrono::milliseconds timeout, const QString& what) {
    const QDeadlineTimer deadline(timeout);
    SyncthingNode* nodes[] = {&a, &b};
    // One poll for each node, in the order of `nodes`. Returning with a poll still out loses no
    // events: lastEventId_ moves only in takeEvents(), so the next wait asks for them again.
    std::unique_ptr<QNetworkReply> polls[2];
    QString pollProblem;
    for (;;) {
        if (done()) {
            return {};
        }
        for (SyncthingNode* node : nodes) {
            // A dead node cannot bring the condition about, so its log is reported now instead of
            // a timeout later.
            if (!node->running()) {
                return QStringLiteral("%1 ended while waiting for %2").arg(node->name(), what) +
                       node->logTail();
            }
        }
        if (deadline.hasExpired()) {
            QString last;
            for (SyncthingNode* node : nodes) {
                const QList<QJsonObject>& seen = node->events();
                last += QStringLiteral("\n%1's last events:").arg(node->name());
                // The last twelve events: with 40 collected, those at 28 to 39. With fewer than
                // twelve, max() starts the loop at 0.
                for (qsizetype i = std::max<qsizetype>(0, seen.size() - 12); i < seen.size(); ++i) {
                    last +=
                        QStringLiteral("\n  %1 %2")
                            .arg(seen[i].value(QStringLiteral("type")).toString(),
                                 QString::fromUtf8(
                                     QJsonDocument(seen[i].value(QStringLiteral("data")).toObject())
                                         .toJson(QJsonDocument::Compact)
                                         .left(160)));
                }
            }
            return QStringLiteral("timed out after %1 ms waiting for %2 %3%4")
                       .arg(timeout.count())
                       .arg(what, pollProblem, last) +
                   a.logTail() + b.logTail();
        }
        bool anyFinished = false;
        for (int i = 0; i < 2; ++i) {
            if (!polls[i]) {
                polls[i].reset(nodes[i]->pollEvents());
            }
            // A poll can be finished here already, because the REST calls in `done` ran the event
            // loop.
            anyFinished = anyFinished || polls[i]->isFinished();
        }
        // Nothing runs the event loop between the look and exec(), so no finish is missed.
        if (!anyFinished) {
            QEventLoop loop;
            for (auto& poll : polls) {
                QObject::connect(poll.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
            }
            // Caps the sleep at the deadline, so a node that leaves its poll unanswered cannot
            // hold the wait for the poll's own ten seconds.
            QTimer::singleShot(std::max<qint64>(1, deadline.remainingTime()), &loop,
                               &QEventLoop::quit);
            loop.exec();
        }
        for (int i = 0; i < 2; ++i) {
            // The loop stops at the first poll to finish; the other may still be out and is kept
            // for the next round.
            if (polls[i]->isFinished()) {
                const QString problem = nodes[i]->takeEvents(polls[i].get());
                if (!problem.isEmpty()) {
                    // A failed poll does not end the wait, since the next one may work. The latest
                    // failure is kept for the timeout message.
                    pollProblem = problem;
                }
                // An empty slot makes the next round send a new poll, which starts from the
                // position takeEvents() has just moved.
                polls[i].reset();
            }
        }
    }
}

} // namespace korvo::test
