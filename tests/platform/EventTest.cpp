/*
 * Tests TEvent, which holds an optional callable. Calling it unassigned throws
 * std::bad_function_call; assigning a lambda makes it assigned, and nullptr or Clear() unassigns
 * it. MakeEvent binds an object pointer to a member function, including a const method on a const
 * object, and passes reference arguments through.
 */
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <string>

namespace lantern {
namespace {

class TReceiver {
public:
    // Rewriting the line lets the test see that the argument arrived by reference, not as a copy.
    void Received(void* sender, std::string& line)
    {
        lastSender = sender;
        line = "seen:" + line;
    }
    int Twice(int value) const { return value * 2; }

    void* lastSender = nullptr;
};

using TReceivedEvent = TEvent<void(void* sender, std::string& line)>;

TEST(Event, IsUnassignedUntilGivenCode)
{
    TReceivedEvent event;
    EXPECT_FALSE(event.Assigned());
    std::string line;
    EXPECT_THROW(event(nullptr, line), std::bad_function_call);
    event = [](void*, std::string&) {};
    EXPECT_TRUE(event.Assigned());
    event = nullptr;
    EXPECT_FALSE(event.Assigned());
}

TEST(Event, CallsTheBoundMethodOnItsObjectWithReferenceArguments)
{
    TReceiver receiver;
    TReceivedEvent event = MakeEvent(&receiver, &TReceiver::Received);
    ASSERT_TRUE(event.Assigned());
    int sender = 0;
    std::string line = "RETR 1";
    event(&sender, line);
    EXPECT_EQ(receiver.lastSender, &sender);
    EXPECT_EQ(line, "seen:RETR 1");

    const TReceiver& constant = receiver;
    // A pointer to a const object must bind a const member, and the result type must come back
    // through the event.
    TEvent<int(int)> twice = MakeEvent(&constant, &TReceiver::Twice);
    EXPECT_EQ(twice(21), 42);
    event.Clear();
    EXPECT_FALSE(event.Assigned());
}

} // namespace
} // namespace lantern
