// Reporting request outcomes: the result object, and the generic completion
// pair that every request kind uses unless its owner says otherwise.
#pragma once

#include <tim.h>

#include <QString>

#include <cstdint>

namespace quorvel {

// Builds {"Success", "RequstType", "ErrorCode"} and emits sigResult on the
// current thread.
void reportResult(bool success, const QString &kind, int32_t code);

// "Error! code = <code> desc = <description>"; a null description is empty,
// and place markers inside it stay as they are.
QString errorText(int32_t code, const char *description);

void writeSuccessLine();
void writeErrorLine(int32_t code, const char *description);

// The kind as a QString, made once per kind when the library is loaded, not
// on first use: it must outlive the facade, whose destruction at unload still
// reports the requests that are pending then.
template <const char *Kind>
inline const QString kindNameMadeAtLoad = QString::fromLatin1(Kind);

template <const char *Kind>
const QString &kindName()
{
    return kindNameMadeAtLoad<Kind>;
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

// The constant completion record of a kind with the generic pair.
template <const char *Kind>
inline constexpr CompletionCallbacks genericCompletion {&genericSuccess<Kind>, &genericError<Kind>, nullptr};

} // namespace quorvel
