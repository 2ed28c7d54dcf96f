#pragma once
// Two readings of one db_write body, each as one text: the parsed tree that
// read_writes reads, and the store's own one-pass reader of the text. The
// text names the refusal or spells out every operation the list holds, so two
// readings agree exactly when their texts are equal.
#include <algorithm>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "db.hpp"
#include "fw/ipc.hpp"

namespace testing_writes {

namespace db = tavelo::db;

inline void put(std::string& out, const db::Doc& d) {
  out += fmt::format("<doc {} {} str={} whole={}", static_cast<int>(d.type), d.text, d.str,
                     d.whole ? std::to_string(*d.whole) : "-");
  // Which member came first says nothing: fields go by name.
  std::vector<const db::Field*> fields;
  for (const db::Field& f : d.fields) fields.push_back(&f);
  std::sort(fields.begin(), fields.end(), [](auto* a, auto* b) { return a->name < b->name; });
  for (const db::Field* f : fields)
    out += fmt::format(" {}:{}:{}:{}", f->name, static_cast<int>(f->kind), f->text, f->number);
  if (!d.fault.empty()) out += " fault=" + d.fault;
  out += ">";
}

inline void put(std::string& out, const std::vector<db::Doc>& docs) {
  for (const auto& d : docs) put(out, d);
}

inline void put(std::string& out, const db::Keyed& docs) {
  for (const auto& [key, d] : docs) {
    out += key + "=";
    put(out, d);
  }
}

inline std::string describe(const std::vector<db::Write>& writes) {
  std::string out;
  for (const db::Write& w : writes) {
    std::visit(
        [&out](const auto& op) {
          using T = std::decay_t<decltype(op)>;
          if constexpr (std::is_same_v<T, db::PutWords>) {
            out += fmt::format("putWords reorder={} ", op.reorder);
            put(out, op.words);
          } else if constexpr (std::is_same_v<T, db::SetDeleted>) {
            out += fmt::format("setDeleted {} {}", op.deleted, fmt::join(op.ids, "|"));
          } else if constexpr (std::is_same_v<T, db::PutHistory>) {
            out += "putHistory ";
            put(out, op.entry);
          } else if constexpr (std::is_same_v<T, db::PutDay>) {
            out += fmt::format("putDay {} {} {} {}", op.day, op.items, op.right, op.talks);
          } else if constexpr (std::is_same_v<T, db::PutCard>) {
            out += "putCard " + op.word_id + " ";
            put(out, op.card);
          } else if constexpr (std::is_same_v<T, db::AddCorrection>) {
            out += fmt::format("addCorrection {}|{}|{}", op.said, op.better, op.at);
          } else if constexpr (std::is_same_v<T, db::AddTalk>) {
            out += fmt::format("addTalk {}|{}", op.title, op.at);
          } else if constexpr (std::is_same_v<T, db::SetMeta>) {
            out += "setMeta " + op.key + " ";
            put(out, op.value);
          } else if constexpr (std::is_same_v<T, db::ReplaceLexicon>) {
            out += fmt::format("replaceLexicon clear={} tombstones={} ", op.clear_history, fmt::join(op.tombstones, "|"));
            put(out, op.words);
            out += " cards ";
            put(out, op.cards);
          } else {
            out += "replaceStudy days ";
            put(out, op.days);
            out += " cards ";
            put(out, op.cards);
            out += " corrections ";
            put(out, op.corrections);
            out += " talks ";
            put(out, op.talks);
          }
        },
        w);
    out += "\n";
  }
  return out;
}

// The body parsed into a tree, then read from it.
inline std::string tree_reading(std::string_view body) {
  auto value = fw::parse_call_body(body);
  if (!value) return "refused: " + value.error();
  if (!value->is_object() || !value->contains("writes")) return "no writes";
  auto writes = db::read_writes((*value)["writes"]);
  if (!writes) return "unreadable: " + writes.error();
  return describe(*writes);
}

// The body read from its text, after the transport's depth check.
inline std::string text_reading(std::string_view body) {
  if (auto checked = fw::check_call_body(body); !checked) return "refused: " + checked.error();
  auto read = db::read_body_writes(body);
  switch (read.fault) {
    case db::BodyWrites::Fault::not_json: return std::string("refused: ") + fw::kBodyNotJson;
    case db::BodyWrites::Fault::no_writes: return "no writes";
    case db::BodyWrites::Fault::unreadable: return "unreadable: " + read.complaint;
    case db::BodyWrites::Fault::none: break;
  }
  return describe(read.writes);
}

}  // namespace testing_writes
