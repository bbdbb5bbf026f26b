#pragma once
// How one command row turns a call's JSON arguments into the typed parameters of its function and
// its function's value into the JSON answer. A row names a plain function; its leading `Store` and
// `Gazetteer` parameters are injected from the services, the others are read, in order, from the keys
// the row lists. (An `net::Outside` parameter is injected the same way.) The first argument that cannot be read ends
// the call with the binding sentence.

#include <array>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/json_fields.h"
#include "base/list_stream.h"
#include "commands/dispatch.h"
#include "db/records.h"

namespace commands {

// Where a command's body runs: on the thread that delivered the call, as a task whose body is one job
// on the blocking pool, or as a task on the runtime's workers.
enum class Shape { main_thread, blocking_pool, async_runtime };

// The body of one bound call, owning its copies of the state and arguments.
using Job = std::move_only_function<Result<Answer>()>;

// The body of a call whose function is itself asynchronous (it waits on HTTP replies): a coroutine
// not yet started, owning its copies of the arguments, that holds no thread while it waits.
using Task = asio::awaitable<Result<Answer>>;

// One argument as the page sends it: its key, and the JSON value it takes as the page's contract
// names it: "string", "boolean", "number" (a 64-bit integer), "string[]", "record" (an object read by
// its record's reader) or "channel" (a progress channel's value), with "|null" after it where the key
// may be left out or be null.
struct Argument {
  std::string_view key;
  std::string kind;
  bool operator==(const Argument&) const = default;
};

struct CommandRow {
  std::string_view name;
  Shape shape;
  // Reads the arguments; answers the job, or the sentence that rejects the call.
  std::function<Result<Job>(const Services&, const std::string& name, const Json& args)> bind;
  // Set instead of `bind` when the function is asynchronous; such a row always runs as a task on
  // the runtime, whatever its shape says.
  std::function<Result<Task>(const Services&, const std::string& name, const Json& args)> bind_task;
  // Set beside `bind` when the function can hand its listing on while it writes it: binds the call
  // with the stream it hands its runs to.
  std::function<Result<Job>(const Services&, const std::string& name, const Json& args,
                            std::shared_ptr<base::ListStream> stream)>
      bind_streamed = nullptr;
  // The arguments the page sends, in binding order.
  std::vector<Argument> arguments = {};
};

// The list of every command, in the order of the command table.
const std::vector<CommandRow>& command_table();

// ---------------------------------------------------------------------------------------------------
// Progress channel: the page hands "__CHANNEL__:<n>"; every message gets a running index from 0 and
// the end marker, sent when the last owner lets go, carries the number of messages sent.

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

class Channel {
 public:
  Channel(ChannelSend send, std::string id);
  Channel(Channel&&) noexcept = default;
  Channel& operator=(Channel&&) noexcept;
  ~Channel();

  // Sends one message; fails when nothing can deliver it. Safe from any thread.
  Status send(Json message);
  const std::string& id() const;

 private:
  void finish();
  struct State {
    ChannelSend send;
    std::string id;
    std::atomic<uint64_t> counter{0};
  };
  std::unique_ptr<State> state_;
};

// The callback number of a channel value, or the channel sentence.
Result<std::string> parse_channel_id(std::string_view text);

// ---------------------------------------------------------------------------------------------------
// Argument readers; a wrong type fails with the JSON reader's type sentence.

// A record argument's reader: the record's owner adds a specialisation whose `read` answers the record
// or a reason such as "missing field `name`".
template <class T>
struct RecordReader;

template <class T>
concept Record = requires(const Json& value) {
  { RecordReader<T>::read(value) } -> std::same_as<Result<T>>;
};

// Reads one value of type T; the failure is the reason without the binding wrapper.
template <class T>
Result<T> read_value(const Json& value);

template <>
Result<std::string> read_value<std::string>(const Json& value);
template <>
Result<bool> read_value<bool>(const Json& value);
template <>
Result<int64_t> read_value<int64_t>(const Json& value);
template <>
Result<std::vector<std::string>> read_value<std::vector<std::string>>(const Json& value);

template <Record T>
Result<T> read_value_record(const Json& value) {
  return RecordReader<T>::read(value);
}

// ---------------------------------------------------------------------------------------------------
// Row construction.

namespace detail {

template <class T>
using plain = std::remove_cvref_t<T>;

// What a parameter's value is kept as between binding and the call: text views own their text.
template <class T>
struct storage {
  using type = plain<T>;
};
template <class T>
requires std::same_as<plain<T>, std::string_view>
struct storage<T> {
  using type = std::string;
};
template <class T>
using stored = typename storage<T>::type;

template <class T>
inline constexpr bool is_injected =
    std::same_as<plain<T>, Store> || std::same_as<plain<T>, Gazetteer> || std::same_as<plain<T>, net::Outside>;

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

std::string binding_error(std::string_view key, std::string_view command, std::string_view reason);
std::string missing_key(std::string_view command, std::string_view key);

// Reads the argument `key` of `command` as T.
template <class T>
Result<T> read_arg(const Services& services, const std::string& command, const Json& args, std::string_view key) {
  const Json* value = nullptr;
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end()) value = &*it;
  }
  if constexpr (std::same_as<T, Channel>) {
    if (value == nullptr) return fail(binding_error(key, command, missing_key(command, key)));
    if (!value->is_string())
      return fail(binding_error(key, command, base::json::fields::invalid_type_text(*value, "a string")));
    auto id = parse_channel_id(value->get_ref<const std::string&>());
    if (!id) return fail(id.error());
    return Channel(services.send_channel, std::move(*id));
  } else if constexpr (is_optional<T>::value) {
    if (value == nullptr || value->is_null()) return T{};
    auto inner = read_arg<typename T::value_type>(services, command, args, key);
    if (!inner) return fail(inner.error());
    return T{std::move(*inner)};
  } else {
    if (value == nullptr) return fail(binding_error(key, command, missing_key(command, key)));
    Result<T> read = [&] {
      if constexpr (Record<T>) {
        return read_value_record<T>(*value);
      } else {
        return read_value<T>(*value);
      }
    }();
    if (!read) return fail(binding_error(key, command, read.error()));
    return read;
  }
}

// The kind of JSON a parameter of type T is read from (see `Argument`).
template <class T>
std::string argument_kind() {
  if constexpr (is_optional<T>::value) {
    return argument_kind<typename T::value_type>() + "|null";
  } else if constexpr (std::same_as<T, Channel>) {
    return "channel";
  } else if constexpr (Record<T>) {
    return "record";
  } else if constexpr (std::same_as<T, std::string>) {
    return "string";
  } else if constexpr (std::same_as<T, bool>) {
    return "boolean";
  } else if constexpr (std::same_as<T, int64_t>) {
    return "number";
  } else {
    static_assert(std::same_as<T, std::vector<std::string>>, "a parameter the page's contract has no kind for");
    return "string[]";
  }
}

template <class Params, std::size_t Offset, std::size_t... A>
std::vector<Argument> arguments_of(const std::array<std::string_view, sizeof...(A)>& keys, std::index_sequence<A...>) {
  return {Argument{keys[A], argument_kind<stored<std::tuple_element_t<Offset + A, Params>>>()}...};
}

// The answer of a function's value as JSON.
template <class T>
Json to_answer(T&& value) {
  using V = plain<T>;
  if constexpr (is_optional<V>::value) {
    if (!value) return Json(nullptr);
    return to_answer(std::move(*value));
  } else if constexpr (requires { typename V::value_type; } && !std::same_as<V, std::string> &&
                       !std::is_constructible_v<Json, V>) {
    Json list = Json::array();
    for (auto& item : value) list.push_back(to_answer(std::move(item)));
    return list;
  } else {
    return Json(std::forward<T>(value));
  }
}

// Records of the tree store (and issues) have a direct text writer, found beside the record's type;
// whole-tree listings go through it so that a reply of 100,000 people is written once, without
// building a JSON tree first.
template <class V>
constexpr bool has_text_writer = std::is_class_v<V> && !std::same_as<V, std::string> && !std::same_as<V, Json> &&
                                 !std::same_as<V, nlohmann::json> && requires(std::string & out, const V& value) {
  write_json(out, value);
};
template <class V>
constexpr bool has_text_writer<std::vector<V>> = has_text_writer<V>;
template <class V>
constexpr bool has_text_writer<std::optional<V>> = false;

template <class V>
struct is_vector : std::false_type {};
template <class V>
struct is_vector<std::vector<V>> : std::true_type {};

// A list is written element by element, each element released once written, so that a long list
// and its text are not both held whole; the text is sized exactly beforehand, so that it never grows
// by copying.
template <class V>
std::string consume_to_json_text(std::vector<V>& list) {
  size_t total = list.empty() ? 2 : list.size() + 1;
  std::string scratch;
  for (const auto& item : list) {
    scratch.clear();
    write_json(scratch, item);
    total += scratch.size();
  }
  std::string out;
  out.reserve(total);
  out.push_back('[');
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out.push_back(',');
    write_json(out, list[i]);
    V released = std::move(list[i]);
  }
  out.push_back(']');
  return out;
}

// The answer text of a function's value. A value that cannot be written as JSON (text that is not
// UTF-8) fails with the JSON writer's sentence.
template <class T>
Result<Answer> answer_text(T&& value) {
  using V = plain<T>;
  if constexpr (is_optional<V>::value) {
    if (!value) return Answer{"null"};
    return answer_text(std::move(*value));
  } else if constexpr (has_text_writer<V> && is_vector<V>::value && !std::is_lvalue_reference_v<T>) {
    return Answer{consume_to_json_text(value)};
  } else if constexpr (has_text_writer<V>) {
    return Answer{db::to_json_text(value)};
  } else {
    try {
      return Answer{to_answer(std::forward<T>(value)).dump()};
    } catch (const std::exception& e) {
      return fail(std::string("JSON error: ") + e.what());
    }
  }
}

template <class R>
Result<Answer> answer(R&& result) {
  using V = plain<R>;
  if constexpr (std::same_as<V, Status>) {
    if (!result) return fail(std::move(result).error());
    return Answer{"null"};
  } else if constexpr (requires { typename V::error_type; }) {
    if (!result) return fail(std::move(result).error());
    return answer_text(std::move(*result));
  } else {
    return answer_text(std::forward<R>(result));
  }
}

template <class T>
struct awaited {
  static constexpr bool asynchronous = false;
};
template <class T>
struct awaited<asio::awaitable<T>> {
  static constexpr bool asynchronous = true;
  using type = T;
};

// A whole-tree listing may take a stream as its last parameter, to hand on its items while it
// writes them; the stream is not one of the page's arguments.
template <class... P>
struct last_is_stream : std::false_type {};
template <class P>
struct last_is_stream<P> : std::bool_constant<std::same_as<P, base::ListStream*>> {};
template <class P, class Q, class... R>
struct last_is_stream<P, Q, R...> : last_is_stream<Q, R...> {};

template <class Tuple, class Seq>
struct first_of;
template <class Tuple, std::size_t... I>
struct first_of<Tuple, std::index_sequence<I...>> {
  using type = std::tuple<std::tuple_element_t<I, Tuple>...>;
};

template <class F>
struct signature;
template <class R, class... P>
struct signature<R (*)(P...)> {
  using result = R;
  static constexpr bool streamed = last_is_stream<P...>::value;
  // The parameters the call fills in: the injected services and the page's arguments.
  using params = typename first_of<std::tuple<P...>, std::make_index_sequence<sizeof...(P) - (streamed ? 1 : 0)>>::type;
  static constexpr std::size_t injected = (std::size_t{0} + ... + (is_injected<P> ? 1 : 0));
};

// Calls F with the bound values (and, for a listing that can stream, the call's stream; without one it
// writes its whole answer).
template <auto F, class Values>
decltype(auto) call_bound(Values& values, base::ListStream* stream = nullptr) {
  if constexpr (signature<decltype(F)>::streamed) {
    return std::apply([stream](auto&... v) { return F(v..., stream); }, values);
  } else {
    return std::apply(F, values);
  }
}

template <class P>
plain<P> injected_value(const Services& services) {
  if constexpr (std::same_as<plain<P>, Store>) {
    return services.store;
  } else if constexpr (std::same_as<plain<P>, net::Outside>) {
    return services.outside;
  } else {
    return services.gazetteer;
  }
}

// Reads arguments K.. of the row in order; stops at the first failure.
template <class Params, std::size_t Offset, std::size_t K, std::size_t N, class Bound>
bool read_args(Bound& bound, const Services& services, const std::string& command, const Json& args,
               const std::array<std::string_view, N>& keys, std::string& error) {
  if constexpr (K == N) {
    return true;
  } else {
    using T = stored<std::tuple_element_t<Offset + K, Params>>;
    auto value = read_arg<T>(services, command, args, keys[K]);
    if (!value) {
      error = std::move(value).error();
      return false;
    }
    std::get<K>(bound).emplace(std::move(*value));
    return read_args<Params, Offset, K + 1, N>(bound, services, command, args, keys, error);
  }
}

// The values F is called with: the injected services, then the page's arguments read and checked.
template <auto F, std::size_t... I, std::size_t... A>
auto bound_values(const Services& services, const std::string& command, const Json& args,
                  const std::array<std::string_view, sizeof...(A)>& keys, std::index_sequence<I...>,
                  std::index_sequence<A...>) {
  using Sig = signature<decltype(F)>;
  using Params = typename Sig::params;
  constexpr std::size_t kInjected = Sig::injected;
  using Values =
      std::tuple<plain<std::tuple_element_t<I, Params>>..., stored<std::tuple_element_t<kInjected + A, Params>>...>;
  auto state = std::tuple<plain<std::tuple_element_t<I, Params>>...>(
      injected_value<std::tuple_element_t<I, Params>>(services)...);

  std::tuple<std::optional<stored<std::tuple_element_t<kInjected + A, Params>>>...> bound;
  std::string error;
  if (!read_args<Params, kInjected, 0, sizeof...(A)>(bound, services, command, args, keys, error)) {
    return Result<Values>(fail(std::move(error)));
  }
  return Result<Values>(std::tuple_cat(
      std::move(state),
      std::tuple<stored<std::tuple_element_t<kInjected + A, Params>>...>(std::move(*std::get<A>(bound))...)));
}

template <auto F, std::size_t... I, std::size_t... A>
Result<Job> bind_call(const Services& services, const std::string& command, const Json& args,
                      const std::array<std::string_view, sizeof...(A)>& keys, std::index_sequence<I...> injected,
                      std::index_sequence<A...> arguments, std::shared_ptr<base::ListStream> stream = nullptr) {
  auto values = bound_values<F>(services, command, args, keys, injected, arguments);
  if (!values) return fail(std::move(values.error()));
  return Job([values = std::move(*values), stream = std::move(stream)]() mutable -> Result<Answer> {
    return answer(call_bound<F>(values, stream.get()));
  });
}

// The coroutine of an asynchronous call; its frame owns the values that the function borrows.
template <auto F, class Values>
Task run_task(Values values) {
  auto running = std::apply(F, values);
  auto result = co_await std::move(running);
  co_return answer(std::move(result));
}

template <auto F, std::size_t... I, std::size_t... A>
Result<Task> bind_task(const Services& services, const std::string& command, const Json& args,
                       const std::array<std::string_view, sizeof...(A)>& keys, std::index_sequence<I...> injected,
                       std::index_sequence<A...> arguments) {
  auto values = bound_values<F>(services, command, args, keys, injected, arguments);
  if (!values) return fail(std::move(values.error()));
  return run_task<F>(std::move(*values));
}

}  // namespace detail

// One row of the table: the command `name` runs `F` in `shape`, reading F's arguments (after its
// injected `Store` and `Gazetteer`) from the keys given, in order.
template <auto F, class... Keys>
CommandRow command(std::string_view name, Shape shape, Keys... keys) {
  using Sig = detail::signature<decltype(F)>;
  constexpr std::size_t kArgs = std::tuple_size_v<typename Sig::params> - Sig::injected;
  static_assert(sizeof...(Keys) == kArgs, "one key per argument the function reads");
  std::array<std::string_view, kArgs> key_list{std::string_view(keys)...};
  auto arguments =
      detail::arguments_of<typename Sig::params, Sig::injected>(key_list, std::make_index_sequence<kArgs>{});
  if constexpr (detail::awaited<typename Sig::result>::asynchronous) {
    static_assert(!Sig::streamed, "an asynchronous command does not stream");
    CommandRow row{name, shape, nullptr, nullptr};
    row.arguments = std::move(arguments);
    row.bind_task = [key_list](const Services& services, const std::string& command_name, const Json& args) {
      return detail::bind_task<F>(services, command_name, args, key_list, std::make_index_sequence<Sig::injected>{},
                                  std::make_index_sequence<kArgs>{});
    };
    return row;
  } else {
    CommandRow row{name, shape,
                   [key_list](const Services& services, const std::string& command_name, const Json& args) {
                     return detail::bind_call<F>(services, command_name, args, key_list,
                                                 std::make_index_sequence<Sig::injected>{},
                                                 std::make_index_sequence<kArgs>{});
                   },
                   nullptr};
    row.arguments = std::move(arguments);
    if constexpr (Sig::streamed) {
      row.bind_streamed = [key_list](const Services& services, const std::string& command_name, const Json& args,
                                     std::shared_ptr<base::ListStream> stream) {
        return detail::bind_call<F>(services, command_name, args, key_list, std::make_index_sequence<Sig::injected>{},
                                    std::make_index_sequence<kArgs>{}, std::move(stream));
      };
    }
    return row;
  }
}

}  // namespace commands
