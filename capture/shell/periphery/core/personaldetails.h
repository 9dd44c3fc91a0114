// The sender's details a support package carries: kept in the support settings file under the
// generator's section, edited through a dialog the windowed program provides.
#pragma once

#include <QString>

#include <functional>

class PersonalDetails {
public:
    QString Name;
    QString Company;
    QString Telephone;
    QString EmailAddress;

    // The settings file and its section; Load and Save read and write there.
    void setStore(const QString& file, const QString& section);
    QString storeFile() const { return m_file; }
    QString storeSection() const { return m_section; }
    void Load();
    bool Save() const;

    // True for an address of the form local@domain.tld with no blanks or brackets.
    static bool IsValidAddress(const QString& address);

    // Shows the editor (modal) with these details; confirmed is true when the user accepted, and
    // the details are then stored. Without an editor nothing is shown and confirmed is false.
    void Edit(bool modal, qint32 backColour, bool& confirmed);

    // The editor: gets the details to change, answers true when the user accepted them.
    using Editor = std::function<bool(PersonalDetails& details, qint32 backColour)>;
    static void SetEditor(Editor editor);
    static bool HasEditor();

private:
    QString m_file;
    QString m_section;
};
