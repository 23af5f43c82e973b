#pragma once

#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace korvo {

struct Session;

// Watches korvo.dat for a save made elsewhere: the folder of the file it resolves to (an engine
// renames a new file over it, so the folder is what changes), and, because a network file
// system may tell nothing, a look every `every`. Also notes the time of the last key anywhere in
// the program, so that nothing is loaded under the user's fingers.
class FileWatch : public QObject {
    Q_OBJECT
public:
    FileWatch(Session& session, std::chrono::milliseconds every, QObject* parent = nullptr);
    ~FileWatch() override;
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // From now on: after start-up, when the database is open.
    void start();
    void stop();
    // A key was pressed in the program within `span`.
    bool typedWithin(std::chrono::milliseconds span) const;

signals:
    // korvo.dat may have changed: look.
    void mayHaveChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Session& s_;
    QFileSystemWatcher folder_;
    QTimer every_;
    QElapsedTimer sinceKey_;
};

} // namespace korvo
