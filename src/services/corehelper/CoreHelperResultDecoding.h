#pragma once

// Steps the Core helper's answer records share when they decode themselves.

#include "platform/JsonDecode.h"

#include <QString>

#include <optional>

namespace brimwell::corehelper {

// A member name: the records spell their keys as plain ASCII literals.
inline QString key(const char* name)
{
    return QString::fromLatin1(name);
}

// An object member decoded as `Record`, or no value when it is absent or null.
template <typename Record>
std::optional<Record> optionalRecord(const JsonObjectReader& r, const QString& name)
{
    const auto object = r.optionalObject(name);
    if (!object) {
        return std::nullopt;
    }
    return Record::decode(JsonObjectReader(*object, name));
}

} // namespace brimwell::corehelper
