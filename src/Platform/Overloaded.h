#pragma once

// One visitor made of several lambdas, for std::visit over a variant of cases.
// Thread: any (a type). Failure: none.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;
