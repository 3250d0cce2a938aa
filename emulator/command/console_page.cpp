// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "command/console_page.h"

#include "command/page_files.h"

namespace timemu::command {

// Builds the table of the console's served files once, on the first call, and hands it out by
// reference, while pageContent works on a copy of an entry so that the shared table never carries
// a token.
const std::vector<PageFile> &pageFiles()
{
    static const std::vector<PageFile> files {
        {"/", "text/html; charset=utf-8", page::kConsoleHtml},
        {"/console.css", "text/css; charset=utf-8", page::kConsoleCss},
        {"/console.js", "text/javascript; charset=utf-8", page::kConsoleJs},
        {"/console-load.js", "text/javascript; charset=utf-8", page::kConsoleLoadJs},
    };
    return files;
}

std::string pageContent(const PageFile &file, const std::string &pageToken)
{
    std::string content(file.content);
    // The token is hexadecimal digits: nothing in it needs escaping.
    const std::string placeholder = "{{PAGE_TOKEN}}";
    // The first placeholder is replaced and no later one; a file without it comes back unchanged.
    if (const std::size_t at = content.find(placeholder); at != std::string::npos)
        content.replace(at, placeholder.size(), pageToken);
    return content;
}

} // namespace timemu::command
