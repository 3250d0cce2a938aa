// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Reporting request outcomes: the result object, and the generic completion
// pair that every request kind uses unless its owner says otherwise.
#pragma once

#include <tim.h>

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace quorvel {

// Builds {"Success", "RequstType", "ErrorCode"} and emits sigResult on the
// current thread.
void reportResult(bool success, const QString &kind, int32_t code);

// "Error! code = <code> desc = <description>"; a null description is empty,
// and place markers inside it stay as they are.
QString errorText(int32_t code, const char *description);

void writeSuccessLine();
void writeErrorLine(int32_t code, const char *description);

namespace detail {

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
// A kind's characters in read-only static data. Qt 6 gives raw data no
// header at all, so fromRawData makes what QStringLiteral makes: a string
// that no thread ever writes, not even a reference count.
template <const char *Kind, std::size_t... I>
struct StaticKind {
    static constexpr char16_t data[] {static_cast<char16_t>(Kind[I])..., u'\0'};
};

template <const char *Kind, std::size_t... I>
QString staticKind(std::index_sequence<I...>)
{
    return QString::fromRawData(reinterpret_cast<const QChar *>(StaticKind<Kind, I...>::data), sizeof...(I));
}
#else
// A kind's characters as QStringLiteral lays them out: read-only static data
// that no thread ever writes, not even a reference count. Qt 5's fromRawData
// would allocate a header of its own.
template <const char *Kind, std::size_t... I>
struct StaticKind {
    static constexpr QStaticStringData<sizeof...(I)> data {
        Q_STATIC_STRING_DATA_HEADER_INITIALIZER(sizeof...(I)), {static_cast<char16_t>(Kind[I])..., u'\0'}};
};

template <const char *Kind, std::size_t... I>
QString staticKind(std::index_sequence<I...>)
{
    return QString(QStringDataPtr {StaticKind<Kind, I...>::data.data_ptr()});
}
#endif

} // namespace detail

// The kind as a QString that costs nothing to make or copy. A string made at
// run time would lie on the heap of the thread that made it, beside memory
// which that thread keeps writing, and every thread that reports the kind
// would wait for that cache line.
template <const char *Kind>
QString kindName()
{
    return detail::staticKind<Kind>(std::make_index_sequence<std::char_traits<char>::length(Kind)>());
}

template <const char *Kind>
void genericSuccess(void *)
{
    writeSuccessLine();
    reportResult(true, kindName<Kind>(), 0);
}

template <const char *Kind>
void genericError(int32_t code, const char *description, void *)
{
    writeErrorLine(code, description);
    reportResult(false, kindName<Kind>(), code);
}

// A request that the SDK refuses, with a nonzero status, never runs a
// function of its record: the refusal is then its outcome, reported at once
// on the calling thread through the record's own error function.
template <typename Record>
void reportIfRefused(int status, const Record &record)
{
    if (status != 0)
        record.error(static_cast<int32_t>(status), nullptr, record.userData);
}

// The constant completion record of a kind with the generic pair.
template <const char *Kind>
inline constexpr CompletionCallbacks genericCompletion {&genericSuccess<Kind>, &genericError<Kind>, nullptr};

} // namespace quorvel
