// The page factory of the wizard frame library.
#pragma once

#include "Common/Components/WizardFrame/cpage.h"

class CWizardUtilities {
public:
    // A new record in no order: an object as user data is held by reference, a value as a copy.
    static std::shared_ptr<CPage> MakeWizardPage(qint32 PageID, const QString& Headline, const QString& SubHeadline,
                                                 const DataValue& UserData, const QIcon& StepIcon = QIcon());
};
