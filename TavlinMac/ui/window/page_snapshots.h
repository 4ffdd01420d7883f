#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TavlinMac/transport/device_store/device_store.h"

class QMainWindow;
class QWidget;

namespace tavlin {

class MacAppCoordinator;
class MainActor;

// The devices the snapshot of the devices page shows: the coordinator's, or two samples (a phone
// online over USB, a tablet offline last seen over AWDL) when there are none. `now` in Unix seconds.
std::vector<MacPairedDevice> snapshotDeviceList(const std::vector<MacPairedDevice>& devices, double now);

// The pages of snapshot mode, in order: file name and a maker of the page's root view.
struct SnapshotPage {
    std::string fileName;
    std::function<QWidget*()> makeRootView;
};
std::vector<SnapshotPage> snapshotPages(MacAppCoordinator& coordinator,
                                        const std::vector<MacPairedDevice>& devices);

// Snapshot mode: waits up to about 15 s for the service, then draws each page in a window off every
// screen and writes it as a PNG into `dir` (made with its parents), then each page again in English
// under `dir`/en and in Chinese under `dir`/zh-Hans (the language is changed for the run only and put
// back afterwards), then calls `done`. Nothing is
// reported: a file that cannot be written is simply missing. Main thread; `coordinator` and
// `mainActor` outlive the run.
void runPageSnapshots(MacAppCoordinator& coordinator, MainActor& mainActor, std::filesystem::path dir,
                      std::function<void()> done);

// Off-screen mode: the connect page in a main window placed outside every screen, shown.
std::unique_ptr<QMainWindow> makeOffscreenWindow(MacAppCoordinator& coordinator);

}  // namespace tavlin
