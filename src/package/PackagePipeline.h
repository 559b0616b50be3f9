#pragma once

#include "package/Downloader.h"
#include "package/HttpPartFetcher.h"

namespace zorvane {

class TDM;

// The part fetcher over the service client's settings and connections, and the downloader over
// it: built here alike for the windows, the command line and the benchmark.
class PackagePipeline
{
public:
    // Lines and bars go to `view`; the downloader asks through `prompter`.
    PackagePipeline(const TDM& dm, const Settings& settings, DownloadView& view, EventLog& log,
                    Prompter& prompter, Downloader::LogStyle style);
    PackagePipeline(const PackagePipeline&) = delete;
    PackagePipeline& operator=(const PackagePipeline&) = delete;

    Downloader& Transfer() { return m_downloader; }

private:
    HttpPartFetcher m_fetcher; // before the downloader that fetches through it
    Downloader m_downloader;
};

} // namespace zorvane
