// ProtocolObject: slot 3 of CProtocol for each concrete kind. The kind's destructor
// runs (it stops the workers); with bit 0 of the flags the memory is freed as well,
// with the allocator that CreateObjEx used.
#pragma once

#include <new>

#include "tessel/tessel.h"

namespace tessel {

template <class Derived>
class ProtocolObject : public CProtocol {
 public:
  void* TESSEL_THISCALL DeletingDestructor(unsigned int flags) final {
    Derived* self = static_cast<Derived*>(this);
    self->~Derived();
    if (flags & 1u) ::operator delete(static_cast<void*>(self));
    return self;
  }

 protected:
  ProtocolObject() = default;
  ~ProtocolObject() = default;
};

}  // namespace tessel
