// The sender's details of support packages.
#include "capture/shell/periphery/core/personaldetails.h"

#include <QRegularExpression>

#include "platform/profile/inifile.h"

namespace {
// One editor serves all PersonalDetails objects. Being a local static, it is constructed on first
// use, so SetEditor may be called even during static initialisation.
PersonalDetails::Editor& editor()
{
    static PersonalDetails::Editor e;
    return e;
}
const QString kName = QStringLiteral("SenderName");
const QString kCompany = QStringLiteral("SenderCompany");
const QString kTelephone = QStringLiteral("SenderTelephone");
const QString kEmail = QStringLiteral("SenderEmail");
}  // namespace

void PersonalDetails::setStore(const QString& file, const QString& section)
{
    m_file = file;
    m_section = section;
}

void PersonalDetails::Load()
{
    // Without a store the fields keep their present values.
    if (m_file.isEmpty())
        return;
    using platform::IniFile;
    Name = IniFile::readString(m_file, m_section, kName, QString());
    Company = IniFile::readString(m_file, m_section, kCompany, QString());
    Telephone = IniFile::readString(m_file, m_section, kTelephone, QString());
    EmailAddress = IniFile::readString(m_file, m_section, kEmail, QString()).trimmed();
}

bool PersonalDetails::Save() const
{
    if (m_file.isEmpty())
        return false;
    using platform::IniFile;
    // The four values go out in one section write, with the address trimmed here as it is on
    // loading.
    return IniFile::writeSection(m_file, m_section,
                                 {{kName, Name}, {kCompany, Company}, {kTelephone, Telephone},
                                  {kEmail, EmailAddress.trimmed()}});
}

bool PersonalDetails::IsValidAddress(const QString& address)
{
    static const QRegularExpression form(QStringLiteral("^[^@\\s<>\"(),;:]+@[^@\\s<>\"(),;:.]+(\\.[^@\\s<>\"(),;:.]+)+$"));
    return form.match(address).hasMatch();
}

void PersonalDetails::Edit(bool modal, qint32 backColour, bool& confirmed)
{
    Q_UNUSED(modal);   // the editor is always modal
    confirmed = false;
    if (!editor())
        return;
    // The editor works on a copy, so cancelling leaves these details untouched.
    PersonalDetails copy = *this;
    if (!editor()(copy, backColour))
        return;
    Name = copy.Name;
    Company = copy.Company;
    Telephone = copy.Telephone;
    EmailAddress = copy.EmailAddress.trimmed();
    Save();
    confirmed = true;
}

bool PersonalDetails::HasEditor()
{
    return bool(editor());
}

void PersonalDetails::SetEditor(Editor e)
{
    // An empty function removes the editor; HasEditor then answers false and Edit returns
    // unconfirmed.
    editor() = std::move(e);
}
