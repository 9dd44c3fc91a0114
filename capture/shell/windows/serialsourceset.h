// The capture program's serial text sources: source n (from 1) with its own serial control, loaded
// from the settings at the start and released at the unload. Each control's messages are relayed
// with their source's number.
#pragma once

#include "shared/logtypes/messageguid.h"

#include <QDateTime>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class CSerialSource;
class bdSerial;

class SerialSourceSet : public QObject {
    Q_OBJECT
public:
    explicit SerialSourceSet(QObject* parent = nullptr);
    ~SerialSourceSet() override;

    // Loads the configured sources (count: the stored `SourceCount`); a source that cannot be set
    // up is reported and kept empty.
    void Load(int count, const std::function<void(const QString&)>& reportError);
    void Unload();

    // Source n at index n - 1.
    QList<std::shared_ptr<CSerialSource>>& Sources() { return m_sources; }
    QStringList Names() const;
    // The control of source `number` (from 1), made when first asked for; nullptr below 1.
    bdSerial* Control(int number);
    // The controls of the sources above `count` go (the highest first).
    void UnloadControlsAbove(int count);

signals:
    void NewMessage(qint16 index, const QDateTime& when, const QString& serviceId, qint32 level,
                    const MessageGuid& group, const QString& message);

private:
    std::vector<std::unique_ptr<bdSerial>> m_controls;   // element 0 unused
    QList<std::shared_ptr<CSerialSource>> m_sources;
};
