// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The console's page, built into the command from the files in page/.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace timemu::command {

struct PageFile {
    const char *path; // where it is served: "/", "/console.js"
    const char *type; // its Content-Type
    std::string_view content;
};

const std::vector<PageFile> &pageFiles();

// The file as served: the page with its token in place of {{PAGE_TOKEN}}.
std::string pageContent(const PageFile &file, const std::string &pageToken);

} // namespace timemu::command
