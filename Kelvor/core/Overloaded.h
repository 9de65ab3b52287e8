#pragma once

// One visitor for a variant made of several lambdas, one per alternative:
// std::visit(Overloaded{[](const A &) {...}, [](const B &) {...}}, value).
template <typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// Spelled out: not every C++20 compiler deduces an aggregate's arguments by itself (clang 16 does not).
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;
