// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "file_download.h"

#include "logging.h"
#include "request_kinds.h"
#include "result_reporting.h"
#include <quorvel/quorvel.h>

#include <atomic>
#include <memory>

namespace quorvel {

namespace {

std::atomic<int64_t> liveDownloads {0};

// The SDK keeps the record's address until one of its functions has run, so
// the record lives with the name it reports, and both go together.
struct FileDownload {
    explicit FileDownload(const QString &name)
        : callbacks {&onFileDownloaded, &onFileDownloadFailed, this}
        , fileName(name)
    {
        liveDownloads.fetch_add(1, std::memory_order_relaxed);
    }
    ~FileDownload() { liveDownloads.fetch_sub(1, std::memory_order_relaxed); }
    Q_DISABLE_COPY(FileDownload)

    const FileDownloadCallbacks callbacks;
    const QString fileName;
};

std::unique_ptr<FileDownload> takeDownload(void *userData)
{
    return std::unique_ptr<FileDownload>(static_cast<FileDownload *>(userData));
}

QString fileNameOf(const FileDownload *download)
{
    return download ? download->fileName : QString();
}

} // namespace

void startFileDownload(TIMElemHandle element, const QString &fileName)
{
    auto *download = new FileDownload(fileName);
    const int status = GetFileFromFileElem(element, &download->callbacks);
    // Once accepted, the download may already have ended and been freed on
    // another thread; only a refusal leaves the record to us. Its error
    // function reports the refusal and frees the download.
    if (status != 0)
        reportIfRefused(status, download->callbacks);
}

int64_t liveFileDownloads()
{
    return liveDownloads.load(std::memory_order_relaxed);
}

void onFileDownloaded(const char *bytes, uint32_t length, void *userData)
{
    const std::unique_ptr<FileDownload> download = takeDownload(userData);
    qCDebug(lcQuorvel) << "Success" << length;
    const QString fileName = fileNameOf(download.get());
    qCDebug(lcQuorvel) << "ReceiveFile::" << fileName;
    // The bytes are the SDK's and valid only during the emission.
    Q_EMIT Quorvel::getInstance()->sigRecFile(fileName, bytes, length);
}

void onFileDownloadFailed(int32_t code, const char *description, void *userData)
{
    const std::unique_ptr<FileDownload> download = takeDownload(userData);
    qCDebug(lcQuorvel) << errorText(code, description) << fileNameOf(download.get());
    reportResult(false, kindName<kKindReceiveFile>(), code);
}

} // namespace quorvel
