// A value the data structures hold: a copy of a plain value (QVariant) or a counted reference to
// an object (std::shared_ptr<QObject>), which hands back the same object.
#pragma once

#include <QObject>
#include <QVariant>

#include <memory>

class DataValue {
public:
    DataValue() = default;                                  // empty
    DataValue(const QVariant& value) : m_value(value) {}    // NOLINT: a plain value converts
    DataValue(int value) : m_value(value) {}                // NOLINT
    DataValue(const QString& value) : m_value(value) {}     // NOLINT
    DataValue(const char* value) : m_value(QString::fromUtf8(value)) {}   // NOLINT
    DataValue(std::shared_ptr<QObject> object) : m_isObject(true), m_object(std::move(object)) {}   // NOLINT

    // An object reference (possibly none: a cleared reference is still of the object kind).
    bool isObject() const { return m_isObject; }
    bool isEmpty() const { return !m_isObject && !m_value.isValid(); }
    const std::shared_ptr<QObject>& object() const { return m_object; }
    template <typename T>
    std::shared_ptr<T> as() const { return std::dynamic_pointer_cast<T>(m_object); }
    // The plain value (invalid for an object reference).
    const QVariant& value() const { return m_value; }

    // A plain value that holds a QObject pointer is an object in disguise; lets refuse it.
    static bool variantHoldsObject(const QVariant& value);

    // Equal as values: numbers by value, texts by text, objects by identity; a comparison that
    // has no result (an object against a value, empty against a number) is false.
    bool equals(const DataValue& other) const;

private:
    bool m_isObject = false;
    QVariant m_value;
    std::shared_ptr<QObject> m_object;
};
