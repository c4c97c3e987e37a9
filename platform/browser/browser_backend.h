// What the browser's entry and page may see of the browser back end.
#pragma once

namespace platform {

class host;
host& browser_host();

// Mounts the page's lasting file store (IndexedDB) as the current directory and loads what
// an earlier visit left there (report.dat), before the program starts.
void open_file_store();

} // namespace platform
