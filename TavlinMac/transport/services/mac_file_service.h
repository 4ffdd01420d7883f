#pragma once

namespace tavlin {

// This computer's document catalogue for the routes; the server only holds it.
class MacFileService {
  public:
    virtual ~MacFileService() = default;
};

}  // namespace tavlin
