#pragma once
// A bound method: code and the object it runs on. An event without code is unassigned;
// callers test Assigned() and fire only assigned events.
#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

namespace lantern {

template <typename Signature>
class TEvent;

template <typename Result, typename... Args>
class TEvent<Result(Args...)> {
public:
    TEvent() = default;
    TEvent(std::nullptr_t) {}
    template <typename Callable,
              typename = std::enable_if_t<!std::is_same_v<std::decay_t<Callable>, TEvent>
                                          && std::is_invocable_r_v<Result, Callable&, Args...>>>
    TEvent(Callable code) : code_(std::move(code)) {}

    bool Assigned() const { return static_cast<bool>(code_); }
    explicit operator bool() const { return Assigned(); }
    void Clear() { code_ = nullptr; }

    // Firing an unassigned event throws std::bad_function_call.
    Result operator()(Args... args) const { return code_(std::forward<Args>(args)...); }

private:
    std::function<Result(Args...)> code_;
};

// Binds a member function to its object: MakeEvent(this, &TForm::OnReceived).
// The object must outlive the event's use.
template <typename Object, typename Result, typename... Args>
TEvent<Result(Args...)> MakeEvent(Object* object, Result (Object::*method)(Args...))
{
    return [object, method](Args... args) -> Result { return (object->*method)(std::forward<Args>(args)...); };
}

template <typename Object, typename Result, typename... Args>
TEvent<Result(Args...)> MakeEvent(const Object* object, Result (Object::*method)(Args...) const)
{
    return [object, method](Args... args) -> Result { return (object->*method)(std::forward<Args>(args)...); };
}

} // namespace lantern
