#include "TavlinMac/probes/inline_route_context.h"

#include "TavlinMac/services/app_catalog_service.h"
#include "TavlinMac/services/clipboard_service.h"
#include "TavlinMac/services/mac_file_service.h"
#include "TavlinMac/services/mac_media_service.h"

namespace tavlin {

namespace {

// The document catalogue of a host without one: it finds nothing.
class EmptyFileCatalogue final : public MacFileService {
  public:
    StreamRawFileResult openRawStream(const std::string&, int64_t) override {
        return {StreamRawFileResult::notFound{}};
    }
};

template <class Service, class StandIn = Service>
std::shared_ptr<Service> orStandIn(const std::shared_ptr<Service>& service) {
    if (service) return service;
    static const std::shared_ptr<Service> standIn = std::make_shared<StandIn>();
    return standIn;
}

}  // namespace

std::shared_ptr<AppCatalogService> InlineRouteContext::catalogOrStandIn() const {
    return orStandIn(catalog);
}
std::shared_ptr<ClipboardService> InlineRouteContext::clipboardOrStandIn() const {
    return orStandIn(clipboard);
}
std::shared_ptr<MacMediaService> InlineRouteContext::mediaOrStandIn() const {
    return orStandIn(media);
}
std::shared_ptr<MacFileService> InlineRouteContext::filesOrStandIn() const {
    return orStandIn<MacFileService, EmptyFileCatalogue>(files);
}

void InlineRouteContext::notify(RemoteSensitiveActivityKind kind) const {
    if (notifySensitiveActivity) notifySensitiveActivity(kind);
}

}  // namespace tavlin
