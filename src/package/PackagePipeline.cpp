/*
 * Wires the part fetcher to the downloader: the fetcher gets its own HTTP client, and the
 * downloader fetches through it.
 */
#include "package/PackagePipeline.h"

#include "client/TDM.h"

namespace zorvane {

PackagePipeline::PackagePipeline(const TDM& dm, const Settings& settings, DownloadView& view, EventLog& log,
                                 Prompter& prompter, Downloader::LogStyle style)
    : m_fetcher(dm.NewHttpClient()), m_downloader(view, log, settings, prompter, m_fetcher, style)
{}

} // namespace zorvane
