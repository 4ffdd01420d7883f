#include "TavlinMac/windows/window_services.h"

#include <utility>

namespace tavlin {

WindowServices makeWindowServices(std::shared_ptr<WindowSystem> windows,
                                  std::shared_ptr<Accessibility> accessibility,
                                  std::shared_ptr<Workspace> workspace, std::shared_ptr<Displays> displays) {
    WindowServices services;
    services.windows = std::move(windows);
    services.accessibility = std::move(accessibility);
    services.workspace = workspace;
    services.displays = std::move(displays);
    // Only processes that still own windows are listed, so none of them has terminated.
    services.runningApplications = [weak = std::weak_ptr<Workspace>(workspace)] {
        std::vector<RailApplication> applications;
        const auto workspace = weak.lock();
        if (!workspace) return applications;
        for (RunningApplication& app : workspace->runningApplications()) {
            const bool regular = app.regular;
            applications.push_back({std::move(app), regular, false});
        }
        return applications;
    };
    return services;
}

}  // namespace tavlin
