#pragma once

namespace tavlin {

// This computer's image catalogue for the routes; the server only holds it.
class MacMediaService {
  public:
    virtual ~MacMediaService() = default;
};

}  // namespace tavlin
