#pragma once

namespace tavlin {

// Installed applications, their icons and launching, for the routes; the server only holds it.
class AppCatalogService {
  public:
    virtual ~AppCatalogService() = default;
};

}  // namespace tavlin
