/*
 * Refills the page on every showing but runs Initialise once.
 */
#include "ui/optionspage.h"

void COptionsPage::Activate() {
  Fill();
  if (!m_Shown) {
    m_Shown = true;
    Initialise();
  }
}
