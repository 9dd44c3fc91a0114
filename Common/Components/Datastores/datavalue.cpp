// Values of the data structures.
#include "Common/Components/Datastores/datavalue.h"

// Detects QObject pointers wrapped in plain variants by their metatype flags, and compares values
// by kind: objects first, then empties, numbers, texts and mixed pairs.
bool DataValue::variantHoldsObject(const QVariant& value)
{
    const QMetaType type = value.metaType();
    return type.flags().testFlag(QMetaType::PointerToQObject) || type.flags().testFlag(QMetaType::SharedPointerToQObject)
           || type.flags().testFlag(QMetaType::WeakPointerToQObject);
}

bool DataValue::equals(const DataValue& other) const
{
    // The last operand makes two cleared references unequal, although their pointers match.
    if (m_isObject || other.m_isObject)
        return m_isObject && other.m_isObject && m_object == other.m_object && m_object;
    if (!m_value.isValid() || !other.m_value.isValid())
        return false;
    const bool aNum = m_value.canConvert<double>() && m_value.typeId() != QMetaType::QString;
    const bool bNum = other.m_value.canConvert<double>() && other.m_value.typeId() != QMetaType::QString;
    if (aNum && bNum)
        return m_value.toDouble() == other.m_value.toDouble();
    if (m_value.typeId() == QMetaType::QString && other.m_value.typeId() == QMetaType::QString)
        return m_value.toString() == other.m_value.toString();
    // A number against a text compares as numbers when the text reads as one.
    bool ok1 = false, ok2 = false;
    // The number 5 equals the text "5", since both convert to 5.0; "abc" fails to convert, which
    // makes the result false.
    const double a = m_value.toDouble(&ok1), b = other.m_value.toDouble(&ok2);
    return ok1 && ok2 && a == b;
}
