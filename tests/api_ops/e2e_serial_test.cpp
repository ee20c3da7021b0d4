// Sign-on, submit and retrieve over the serial stack (frames and transport) on a pseudo-terminal.
#include <gtest/gtest.h>

#include "e2e_fixture.h"
#include "fd_device.h"
#include "pagesim.h"
#include "ops/zelretrieve.h"
#include "engine/zelsession.h"
#include "ops/zelsubmit.h"

namespace {

// The message is addressed to the signed-on subscriber itself, so one session can both submit it
// and fetch it back.
TEST(SerialService, SignOnSubmitAndRetrieveOverThePty) {
  peer::PageSim sim;
  sim.AddSubscriber("5551234", "s3cret");
  sim.AddSubscriber("5559999", "other");
  std::string path = sim.StartPty();
  zeltest::FdDevice device(path);
  {
    // The device is declared outside this block and so outlives the session, which works through a
    // pointer to it.
    cZelSession session(&device);
    session.SetUserName("5551234");
    session.SetPassword("s3cret");
    ASSERT_EQ(session.SignOn(), 0);
    EXPECT_EQ(session.Engine()->Top()->Lower()->LayerNumber(), ZEL_LAYER_TRANSPORT);

    cZelMessageEx m;
    cZelAddress to;
    to.SetNumber("5551234");
    m.Recipients.Add(to.Clone());
    auto* body = new cZelBody;
    body->Hold();
    const std::string text(3000, 'k');
    body->WriteText(text.c_str(), -1, 0);
    body->Release();
    m.Bodies.Add(body);
    EXPECT_GT(session.SubmitMessage(m), 0);
    cZelRetrieveRecord q;
    session.QueueRequest(q);
    EXPECT_EQ(session.Execute(), 0);
    // The submission was queued first and the retrieval second. The casts are unchecked, so the
    // indexes must follow that order.
    auto* sent = static_cast<cZelSubmitRecord*>(session.QueueItem(0));
    EXPECT_EQ(sent->Outcome, ZEL_OUTCOME_RESULT);
    EXPECT_NE(sent->ConfirmationNumber, 0);
    auto* got = static_cast<cZelRetrieveRecord*>(session.QueueItem(1));
    ASSERT_EQ(got->GetCount(), 1);
    auto* back = static_cast<cZelBody*>(got->GetMessage(0)->Bodies.GetAt(0));
    std::string read(static_cast<size_t>(back->Size), '\0');
    back->Read(read.data(), back->Size, 0);
    // This compares length as well as content: Size must be exactly 3000, with no terminator
    // counted.
    EXPECT_EQ(read, text);
    EXPECT_EQ(session.SignOff(), 0);
  }
  // Sign-off does not wait for an answer, so the simulator may record it a little after the
  // session has finished.
  EXPECT_TRUE(Eventually([&] { return sim.SignOffs() == 1; }));
  sim.Stop();
  ASSERT_EQ(sim.SignOns().size(), 1u);
  EXPECT_TRUE(sim.SignOns()[0].accepted);
  EXPECT_EQ(sim.SignOffs(), 1);
}

}  // namespace
