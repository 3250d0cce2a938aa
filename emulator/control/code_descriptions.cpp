// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include <tim_emulator.h>

namespace timemu {

namespace {

struct CodeDescription {
    int32_t code;
    const char *description;
};

// The one table of what the emulator says with its codes: its outcomes and
// codeDescription() read it, so that the two never disagree.
constexpr CodeDescription kCodeDescriptions[] = {
    {kCodeShutDown, "SDK shut down"},
    {kCodeReset, "emulator reset"},
    {kCodeNotLoggedIn, "not logged in"},
    {kCodeBadCredentials, "identifier and signature must not be empty"},
    {kCodeEmptyIdentifier, "empty identifier"},
    {kCodeInvalidRequest, "invalid request"},
    {kCodeEmptyMessage, "message has no elements"},
    {kCodeFileUnreadable, "cannot read file"},
    {kCodeNoSuchGroup, "no such group"},
    {kCodeGroupExists, "group already exists"},
    {kCodeAlreadyMember, "already a member"},
    {kCodeNotMember, "not a member"},
    {kCodeFileChanged, "file changed after it was sent"},
    {kCodeFileTooLong, "file too long to download"},
    {kCodeServiceUnavailable, "service unavailable"},
    {kCodeFileTooLarge, "file too large"},
    {kCodeFileExpired, "file expired"},
    {kCodeBadSignature, "bad signature"},
    {kCodeSignatureExpired, "signature expired"},
};

} // namespace

std::string codeDescription(int32_t code)
{
    for (const CodeDescription &entry : kCodeDescriptions) {
        if (entry.code == code)
            return entry.description;
    }
    return {};
}

} // namespace timemu
