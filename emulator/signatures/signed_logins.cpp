// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "signatures/signed_logins.h"

namespace timemu {

SignedLogins::Verdict SignedLogins::check(const LoginCall &call) const
{
    Verdict verdict;
    if (!m_secret || call.identifier.empty() || call.signature.empty())
        return verdict;
    const SignatureCheck check = checkSignature(*m_secret, call.identifier, call.signature);
    switch (check.verdict) {
    case SignatureCheck::Verdict::Bad:
        verdict.failure = Outcome::failed(kCodeBadSignature, codeDescription(kCodeBadSignature));
        break;
    case SignatureCheck::Verdict::Expired:
        verdict.failure = Outcome::failed(kCodeSignatureExpired, codeDescription(kCodeSignatureExpired));
        break;
    case SignatureCheck::Verdict::Valid:
        verdict.expiry = check.expiry;
        break;
    }
    return verdict;
}

} // namespace timemu
