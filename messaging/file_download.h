// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Downloads of received file elements: each ends in sigRecFile or in a failed
// "ReceiveFile" result.
#pragma once

#include <tim.h>

#include <QString>

#include <cstdint>

namespace quorvel {

// Starts downloading the element's file. The download keeps its own copy of
// the name until its outcome has been reported; a download that the SDK
// refuses at once is reported as failed with the refusal's status.
void startFileDownload(TIMElemHandle element, const QString &fileName);

// Downloads started and not freed yet. Each is freed exactly once, when its
// outcome has been reported, so this goes back to where it was.
int64_t liveFileDownloads();

// The two functions of a download's record; the user data is the download.
void onFileDownloaded(const char *bytes, uint32_t length, void *userData);
void onFileDownloadFailed(int32_t code, const char *description, void *userData);

} // namespace quorvel
