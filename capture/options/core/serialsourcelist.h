// The capture program's serial text sources: the list loaded at start-up and one serial source
// control for each, numbered from 1.
#pragma once

#include "capture/options/core/cserialsource.h"

#include <QList>
#include <QObject>

#include <map>
#include <memory>

class SerialSourceList : public QObject {
    Q_OBJECT
public:
    // `pluginFolder`: where the controls look for decoders (empty: beside the serial control).
    explicit SerialSourceList(const QString& pluginFolder = QString(), QObject* parent = nullptr);
    ~SerialSourceList() override;

    // Reads `SourceCount` under the capture key's "Serial" and loads each source onto its control.
    void LoadAll();

    QList<std::shared_ptr<CSerialSource>>& Sources() { return m_sources; }
    // Control `number` (from 1), loaded when it does not exist yet.
    bdSerial* Control(int number);
    bool HasControl(int number) const { return m_controls.count(number) != 0; }
    // Unloads every control above `count`, the highest first.
    void UnloadAbove(int count);

signals:
    // A message of control `index` (from 1), as the main window writes them into the logs.
    void NewMessage(qint16 index, const QDateTime& dateTime, const QString& serviceId, qint32 level,
                    const QString& message);

private:
    QString m_pluginFolder;
    QList<std::shared_ptr<CSerialSource>> m_sources;
    std::map<int, std::unique_ptr<bdSerial>> m_controls;
};
