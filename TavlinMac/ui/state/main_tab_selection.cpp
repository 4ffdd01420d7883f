#include "TavlinMac/ui/state/main_tab_selection.h"

namespace tavlin {

MainTabSelection& MainTabSelection::shared() {
    static MainTabSelection selection;
    return selection;
}

}  // namespace tavlin
