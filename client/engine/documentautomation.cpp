/*
 * Exposes the store's progress text as a string property; the getter and setter capture the
 * document by reference, so it must outlive this object.
 */
#include "engine/documentautomation.h"

#include "data/messagestore.h"

const IID DocumentAutomation::kIID = {0x5E142B52, 0xFB60, 0x11CF, {0x99, 0x87, 0x00, 0x80, 0x5F, 0x9C, 0x94, 0xA9}};

DocumentAutomation::DocumentAutomation(CTolvarDoc& document) : dispatch_(kIID) {
  dispatch_.AddStringProperty(
      QStringLiteral("Progress"), [&document] { return document.GetProgress(); },
      [&document](const QString& text) { document.SetProgress(text); });
}
