// The error record components fill, pass on and raise again.
#include "shared/general/cbderr.h"

#include "shared/general/bdgeneral.h"

// Carries an error as five plain fields: LoadFromErr fills them from a caught RaisedError through
// LoadInfo, and RaiseError throws a new one made from them. Construction, copying and destruction
// each log a Start and End pair, whose nesting 1 and 2 cancel out.
CBDErr::CBDErr()
{
    WriteDebugLog(QStringLiteral("Start CBDErr::Initialise"), dlProcedure, 1);
    WriteDebugLog(QStringLiteral("End CBDErr::Initialise"), dlProcedure, 2);
}

// Written out so that copies are logged too; a field added to the class must also be added to this
// list, or copies keep its default.
CBDErr::CBDErr(const CBDErr& other)
    : Number(other.Number), Source(other.Source), description(other.description), HelpFile(other.HelpFile),
      HelpContext(other.HelpContext)
{
    WriteDebugLog(QStringLiteral("Start CBDErr::Initialise"), dlProcedure, 1);
    WriteDebugLog(QStringLiteral("End CBDErr::Initialise"), dlProcedure, 2);
}

CBDErr::~CBDErr()
{
    WriteDebugLog(QStringLiteral("Start CBDErr::Terminate"), dlProcedure, 1);
    WriteDebugLog(QStringLiteral("End CBDErr::Terminate"), dlProcedure, 2);
}

void CBDErr::LoadInfo(qint32 lNumber, const QString& sSource, const QString& sDescription, const QString& sHelpFile,
                      qint32 lHelpContext)
{
    Number = lNumber;
    Source = sSource;
    description = sDescription;
    HelpFile = sHelpFile;
    HelpContext = lHelpContext;
}

void CBDErr::RaiseError() const
{
    throw RaisedError(Number, Source, description, HelpFile, HelpContext);
}

void CBDErr::LoadFromErr(const RaisedError& err)
{
    LoadInfo(err.Number, err.Source, err.Description, err.HelpFile, err.HelpContext);
}
