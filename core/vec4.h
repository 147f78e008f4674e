#pragma once
// vec4: a plain value vector of four fields.

template <class T>
struct vec4 {
  T x{};
  T y{};
  T z{};
  T w{};

  constexpr vec4() = default;
  constexpr vec4(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) {}

  constexpr bool operator==(const vec4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
};
