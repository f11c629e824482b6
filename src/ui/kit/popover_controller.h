#pragma once

#include <QPointer>

class VelkPopover;

// Opens and closes the popover it belongs to. A popover makes its own controller and hands it to its builders;
// once that popover is gone the controller does nothing.
class PopoverController {
 public:
  void open();
  void close();
  bool isAttached() const { return !m_popover.isNull(); }

 private:
  friend class VelkPopover;
  QPointer<VelkPopover> m_popover;
};
