#pragma once

// Syncthing itself, as the engine that keeps a data folder the same on two machines: two
// instances of a test's own, each with its own home, that talk to each other on 127.0.0.1 and to
// nobody else, driven through their REST interface. Every wait is on their event stream.
//
//   SyncthingPair engine;
//   QString problem = engine.start(std::chrono::seconds(30));   // empty when both are connected
//   problem = engine.share("korvo-1", folderA, folderB, std::chrono::seconds(20));
//   problem = engine.waitUntil([&] { return ...; }, std::chrono::seconds(20), "what");
//
// Each call answers what went wrong, with the end of the engine's log, or nothing when it worked.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>

class QNetworkReply;

namespace korvo::test {

class SyncthingNode {
public:
    explicit SyncthingNode(QString name);
    ~SyncthingNode();
    SyncthingNode(const SyncthingNode&) = delete;
    SyncthingNode& operator=(const SyncthingNode&) = delete;

    // The installed program; empty when there is none.
    static QString program();

    const QString& name() const { return name_; }
    const QString& deviceId() const { return deviceId_; }
    quint16 listenPort() const { return listenPort_; }

    // Makes the keys and learns the device ID; the ports are the instance's from now on.
    QString generate(quint16 listenPort, quint16 guiPort);
    // Writes a configuration that knows `peer` only, at its address, and starts; answers once the
    // REST interface is up.
    QString start(const SyncthingNode& peer, std::chrono::milliseconds timeout);
    // Asks it to end, and ends it when it does not in time.
    void stop();
    bool running() const { return process_.state() != QProcess::NotRunning; }

    struct Reply {
        QJsonDocument json;
        QString error; // empty when the call answered 2xx
    };
    Reply rest(const QByteArray& verb, const QString& path, const QJsonObject& body = {},
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // The events it reported so far, oldest first, while a wait polled them.
    const QList<QJsonObject>& events() const { return events_; }
    // Whether an event of this type about `folder` (its "folder" or "id") came after the first
    // `from` events.
    bool sawFolderEvent(qsizetype from, const QString& type, const QString& folder) const;

    // The end of what it logged, for a failure's message.
    QString logTail() const;

private:
    friend class SyncthingPair;
    QNetworkReply* send(const QByteArray& verb, const QString& path, const QByteArray& body,
                        int timeoutMs);
    QNetworkReply* pollEvents(); // a long poll for what came after the last event seen
    QString takeEvents(QNetworkReply* reply);
    void readLog();

    QString name_;
    QTemporaryDir home_;
    QString deviceId_;
    QString apiKey_;
    quint16 listenPort_ = 0;
    quint16 guiPort_ = 0;
    QProcess process_;
    QByteArray log_;
    QNetworkAccessManager net_;
    QList<QJsonObject> events_;
    qint64 lastEventId_ = 0;
};

// Two instances that know each other and nothing else: "A" and "B".
class SyncthingPair {
public:
    SyncthingPair();
    ~SyncthingPair();

    // Generates both, starts both, and answers once each sees the other connected.
    QString start(std::chrono::milliseconds timeout);

    // Shares one folder between a path of A's and a path of B's, with what keeps every conflict
    // copy; answers once B holds every file A had.
    QString share(const QString& folderId, const QString& pathA, const QString& pathB,
                  std::chrono::milliseconds timeout);
    // Answers once both sides are idle on the folder and each holds all the other has: nothing of
    // it is on the way between them.
    QString settle(const QString& folderId, std::chrono::milliseconds timeout);
    // Stops sharing it, on both sides.
    QString unshare(const QString& folderId, std::chrono::milliseconds timeout);
    // Pauses or resumes the folder on one side, as a machine that is off; answers once it did.
    QString setPaused(SyncthingNode& node, const QString& folderId, bool paused,
                      std::chrono::milliseconds timeout);

    // Waits until `done` holds, looking again whenever either instance reports events, and at
    // the latest every second (for a change whose events came before it was on disk).
    QString waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                      const QString& what);

    SyncthingNode a{QStringLiteral("A")};
    SyncthingNode b{QStringLiteral("B")};
};

} // namespace korvo::test
