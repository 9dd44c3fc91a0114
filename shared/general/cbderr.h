// A small error record that components fill, pass to their owner and raise again.
#pragma once

#include "platform/errors/raisederror.h"

#include <QString>
#include <QtGlobal>

class CBDErr {
public:
    CBDErr();
    CBDErr(const CBDErr& other);
    CBDErr& operator=(const CBDErr& other) = default;
    ~CBDErr();

    qint32 Number = 0;
    QString Source;
    QString description;
    QString HelpFile;
    qint32 HelpContext = 0;

    void LoadInfo(qint32 lNumber, const QString& sSource, const QString& description,
                  const QString& sHelpFile = QString(), qint32 lHelpContext = 0);
    // Throws a RaisedError made of the five fields.
    [[noreturn]] void RaiseError() const;
    // Takes the five fields of a caught error.
    void LoadFromErr(const RaisedError& err);
};
