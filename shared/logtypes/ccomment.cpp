// Fixed-width text fields of the comment settings.
#include "shared/logtypes/ccomment.h"

namespace {

// Gives comment texts a fixed width, cutting before padding because leftJustified alone leaves
// longer text whole; "abc" in a 15-wide field becomes "abc" and 12 blanks.
QString fixedWidth(const QString& text, int width)
{
    return text.left(width).leftJustified(width, QLatin1Char(' '));
}

}  // namespace

void CComment::setDescription(const QString& v) { m_description = fixedWidth(v, kDescriptionWidth); }
void CComment::setEditPassword(const QString& v) { m_editPassword = fixedWidth(v, kPasswordWidth); }
void CComment::setViewPassword(const QString& v) { m_viewPassword = fixedWidth(v, kPasswordWidth); }
void CComment::setEditEnteredPassword(const QString& v) { m_editEnteredPassword = fixedWidth(v, kPasswordWidth); }
void CComment::setViewEnteredPassword(const QString& v) { m_viewEnteredPassword = fixedWidth(v, kPasswordWidth); }

// Goes through the setters, which leave full-width text as it is, so a field never set in the
// source arrives as the same NUL characters.
void CComment::CopySettings(const CComment& from)
{
    setDescription(from.Description());
    setEditPassword(from.EditPassword());
    setViewPassword(from.ViewPassword());
    setEditEnteredPassword(from.EditEnteredPassword());
    setViewEnteredPassword(from.ViewEnteredPassword());
    CanChangePassword = from.CanChangePassword;
}
