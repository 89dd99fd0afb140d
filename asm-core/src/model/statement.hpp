#pragma once

// The statement record: one per source statement, in source order. It
// carries the labels written in front of the statement, a tagged body that
// says what the statement is (a directive, an instruction, a macro call, a
// block with nested statements) and the statement's byte span in the
// expanded source. Names, paths and operand texts are views into that
// source (or into constant text of the program), so a statement list never
// outlives the text it was parsed from; expressions, lists and nested
// statement lists are owned.
//
// The body is a std::variant whose alternative index is the kind byte.
// Payloads of at most 16 bytes are held in place; larger ones, all of rare
// kinds, are boxed, so a statement stays small for sources of a million
// lines.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "680x0/src/op_size.hpp"
#include "asm-core/src/model/builtin_section.hpp"
#include "asm-core/src/model/expr.hpp"
#include "asm-core/src/model/expr_list.hpp"
#include "asm-core/src/model/fpu_kind.hpp"
#include "asm-core/src/model/operand.hpp"
#include "asm-core/src/model/string_value.hpp"
#include "asm-core/src/util/diagnostics.hpp"
#include "asm-core/src/util/packed_pointer.hpp"
#include "asm-core/src/util/tagged_payload.hpp"

namespace asm_core {

enum class LabelKind : std::uint8_t {
    Plain = 0,        // no colon or a single ':'
    DoubleColon = 1,  // written "name::"
    NoLabel = 2,
};

// One label as the statement head reads it.
struct Label {
    std::string_view text;
    std::uint32_t start = 0;  // span of the label's first token
    std::uint32_t end = 0;
    std::uint8_t local = 0;   // a '.'-label, an "@@" label or a numeric local label
    LabelKind kind = LabelKind::NoLabel;

    bool present() const noexcept { return kind != LabelKind::NoLabel; }
};

// The numbering is the statement's kind byte.
enum class StatementKind : std::uint8_t {
    SectionSwitch = 0,
    NamedSection = 1,
    DataConstants = 2,
    InitData = 3,
    ReserveSpace = 4,
    DataBlock = 5,
    CommandLineSpace = 6,
    OffsetSection = 7,
    CounterReset = 8,
    CounterSet = 9,
    CounterAllocate = 10,
    Equate = 11,
    Assign = 12,
    StringDefinition = 13,
    ObjectComment = 14,
    Even = 15,
    Odd = 16,
    Align = 17,
    AlignBytes = 18,
    AlignPower = 19,
    Cnop = 20,
    Rorg = 21,
    CounterEven = 22,
    PushSection = 23,
    PopSection = 24,
    AltMacroMode = 25,
    ExportSymbols = 26,
    ImportSymbols = 27,
    WeakSymbols = 28,
    SymbolType = 29,
    SymbolSize = 30,
    HiddenSymbols = 31,
    LocalSymbols = 32,
    DebugLocation = 33,
    DebugFile = 34,
    Include = 35,
    SymbolFileLoad = 36,
    RegisterEquate = 37,
    Opsyn = 38,
    MacroDefinition = 39,
    MacroExpansion = 40,
    LocalScopeNames = 41,
    UndefineMacros = 42,
    ColonName = 43,
    Goto = 44,
    ProgramFlags = 45,
    Repeat = 46,
    RepeatUntil = 47,
    While = 48,
    Irp = 49,
    Irpc = 50,
    Conditional = 51,
    End = 52,
    Org = 53,
    Options = 54,
    CpuSelect = 55,
    PushCpu = 56,
    PopCpu = 57,
    FpuSelect = 58,
    Pic = 59,
    UserError = 60,
    Module = 61,
    Print = 62,
    SuppressedInstruction = 63,
    MacroExit = 64,
    Assert = 65,
    IncludeBinary = 66,
    IncludeDirectory = 67,
    NumericLabel = 68,
    CommonSymbol = 69,
    Fill = 70,
    Instruction = 71,
    MacroCall = 72,
    LeadingLabels = 73,
};

inline constexpr std::size_t statement_kind_count = 74;

// An operation size as statements carry it; none when no size was written.
using OptionalSize = std::optional<m68k::OpSize>;

// An expression a statement may lack; null when absent.
using OptionalExpr = Box<Expr>;

// One of the three structure-offset counters.
enum class OffsetCounter : std::uint8_t {
    Rs = 0,
    So = 1,
    Fo = 2,
};

struct Statement;
using StatementList = std::vector<Statement>;

// The condition of a conditional block.
enum class ConditionTag : std::uint8_t {
    Defined = 0,          // IFD: a name
    NotDefined = 1,       // IFND: a name
    MacroDefined = 2,     // IFMACROD: a name
    MacroNotDefined = 3,  // IFMACROND: a name
    Eq = 4,               // value = 0
    Ne = 5,               // value != 0
    Gt = 6,               // value > 0
    Ge = 7,               // value >= 0
    Lt = 8,               // value < 0
    Le = 9,               // value <= 0
    StringsEqual = 10,    // IFC: two texts
    StringsDiffer = 11,   // IFNC: two texts
    Blank = 12,           // IFB: one text
    NotBlank = 13,        // IFNB: one text
};

// A tag and its payload: a name or a text (tags 0 to 3, 12, 13), an
// expression (4 to 9), or two texts (10, 11). Names and texts are views into
// the source.
class Condition {
public:
    static Condition name(ConditionTag tag, std::string_view name);
    static Condition value(ConditionTag tag, Expr expr);
    static Condition texts(ConditionTag tag, std::string_view first, std::string_view second);
    static Condition text(ConditionTag tag, std::string_view text);

    ConditionTag tag() const noexcept { return tag_; }
    // The name of tags 0 to 3, the text of 12 and 13, the first text of 10
    // and 11.
    std::string_view first_text() const noexcept;
    // The second text of tags 10 and 11.
    std::string_view second_text() const noexcept;
    // The expression of tags 4 to 9.
    const Expr& expr() const noexcept { return *std::get<Box<Expr>>(payload_); }

private:
    using TextPair = std::pair<std::string_view, std::string_view>;
    using Payload = std::variant<std::string_view, Box<Expr>, TextPair>;
    Condition(ConditionTag tag, Payload payload) : tag_(tag), payload_(std::move(payload)) {}

    ConditionTag tag_;
    Payload payload_;
};

// The arms of a conditional block; each keeps the diagnostics reported
// while it was parsed, which count only when that arm is assembled.
struct ConditionalArms {
    StatementList then_statements;
    std::vector<Diagnostic> then_diagnostics;
    StatementList else_statements;
    std::vector<Diagnostic> else_diagnostics;
};

struct ConditionalBlock {
    Condition condition;
    ConditionalArms arms;
};

// The body of a macro definition or a brace block: its statements and,
// when a '{' opened it, the offsets of the text between the braces.
struct MacroBody {
    StatementList statements;
    std::uint32_t found = 0;        // 1 when the opening '{' was found
    std::uint32_t open_end = 0;     // end of the '{'
    std::uint32_t close_start = 0;  // start of the '}' (or of the Eof when unclosed)
};

// One initialiser of INIT.
struct InitItem {
    std::int32_t repeat = 1;
    OptionalSize size;
    Expr value;
};

// One item of PRINT: an expression or a string's text, and a format name
// (empty when none).
struct PrintItem {
    std::variant<Expr, std::string_view> value;
    std::string_view format;
};

// ----- Payloads, one per kind ------------------------------------------------

struct SectionSwitchBody {
    static constexpr StatementKind kind = StatementKind::SectionSwitch;
    BuiltinSection section = BuiltinSection::Text;
};
// The operands of a section directive.
struct SectionOperands {
    std::uint8_t dotted = 0;  // written with a leading '.'
    std::uint8_t nobits = 0;
    std::uint8_t progbits = 0;
    OptionalExpr entry_size;  // the fourth operand
    std::string_view name;
    std::string_view type;  // empty when absent
};
struct NamedSectionBody : SectionOperands {
    static constexpr StatementKind kind = StatementKind::NamedSection;
};
// Held in place, not boxed: a source of a million lines has tens of
// thousands of DC lines. The size sits in the spare tail of the items.
struct DataConstantsBody {
    static constexpr StatementKind kind = StatementKind::DataConstants;
    [[no_unique_address]] ExprList items;
    OptionalSize size;
};
static_assert(sizeof(DataConstantsBody) == 16);
struct InitDataBody {
    static constexpr StatementKind kind = StatementKind::InitData;
    OptionalSize default_size;
    std::vector<InitItem> items;
};
struct ReserveSpaceBody {
    static constexpr StatementKind kind = StatementKind::ReserveSpace;
    OptionalSize size;
    Expr count;
};
struct DataBlockBody {
    static constexpr StatementKind kind = StatementKind::DataBlock;
    OptionalSize size;
    OptionalExpr fill;  // absent: 0
    Expr count;
};
struct CommandLineSpaceBody {
    static constexpr StatementKind kind = StatementKind::CommandLineSpace;
    Expr size;
};
struct OffsetSectionBody {
    static constexpr StatementKind kind = StatementKind::OffsetSection;
    Expr start;  // 0 when no operand is written
};
struct CounterResetBody {
    static constexpr StatementKind kind = StatementKind::CounterReset;
    OffsetCounter counter = OffsetCounter::Rs;
};
struct CounterSetBody {
    static constexpr StatementKind kind = StatementKind::CounterSet;
    OffsetCounter counter = OffsetCounter::Rs;
    Expr value;
};
struct CounterAllocateBody {
    static constexpr StatementKind kind = StatementKind::CounterAllocate;
    OptionalSize size;
    OffsetCounter counter = OffsetCounter::Rs;
    Expr count;
};
// 32 bytes: a million-line source may hold tens of thousands of equates,
// each boxed; the name's length shares a word with the REG flag.
struct EquateBody {
    static constexpr StatementKind kind = StatementKind::Equate;
    Expr value;
    std::uint32_t is_reg : 1 = 0;  // 1 for REG

private:
    std::uint32_t name_size_ : 31 = 0;
    const char* name_data_ = nullptr;

public:
    EquateBody() = default;
    EquateBody(std::uint8_t reg, std::string_view name, Expr value) noexcept
        : value(std::move(value)), is_reg(reg != 0 ? 1 : 0) {
        set_name(name);
    }

    // Empty: the statement's label.
    std::string_view name() const noexcept { return {name_data_, name_size_}; }
    // The source text is below 4 GiB, so a name's length fits.
    void set_name(std::string_view name) noexcept {
        name_data_ = name.data();
        name_size_ = static_cast<std::uint32_t>(name.size()) & 0x7FFFFFFFu;
    }
};
static_assert(sizeof(EquateBody) == 32);
struct AssignBody {
    static constexpr StatementKind kind = StatementKind::Assign;
    std::string_view name;  // empty: the statement's label
    Expr value;
};
struct StringDefinitionBody {
    static constexpr StatementKind kind = StatementKind::StringDefinition;
    std::string_view name;          // empty: the statement's label
    std::string_view operand_text;  // the raw operand as written
    StringValue value;
};
struct ObjectCommentBody {
    static constexpr StatementKind kind = StatementKind::ObjectComment;
    std::string text;
};
struct EvenBody {
    static constexpr StatementKind kind = StatementKind::Even;
};
struct OddBody {
    static constexpr StatementKind kind = StatementKind::Odd;
};
struct AlignBody {
    static constexpr StatementKind kind = StatementKind::Align;
    OptionalExpr fill;
    Expr alignment;
};
struct AlignBytesBody {
    static constexpr StatementKind kind = StatementKind::AlignBytes;
    Expr boundary;
};
struct AlignPowerBody {
    static constexpr StatementKind kind = StatementKind::AlignPower;
    Expr power;
};
struct CnopBody {
    static constexpr StatementKind kind = StatementKind::Cnop;
    Expr offset;
    Expr alignment;
};
struct RorgBody {
    static constexpr StatementKind kind = StatementKind::Rorg;
    OptionalExpr second;
    Expr target;
};
struct CounterEvenBody {
    static constexpr StatementKind kind = StatementKind::CounterEven;
};
// Without operands: dotted and an empty name (push without switching).
struct PushSectionBody : SectionOperands {
    static constexpr StatementKind kind = StatementKind::PushSection;
};
struct PopSectionBody {
    static constexpr StatementKind kind = StatementKind::PopSection;
};
struct AltMacroModeBody {
    static constexpr StatementKind kind = StatementKind::AltMacroMode;
    std::uint8_t on = 0;  // 1 ALTMACRO, 0 NOALTMACRO
};
struct ExportSymbolsBody {
    static constexpr StatementKind kind = StatementKind::ExportSymbols;
    std::vector<std::string_view> names;
};
struct ImportSymbolsBody {
    static constexpr StatementKind kind = StatementKind::ImportSymbols;
    std::vector<std::string_view> names;
};
struct WeakSymbolsBody {
    static constexpr StatementKind kind = StatementKind::WeakSymbols;
    std::vector<std::string_view> names;
};
struct SymbolTypeBody {
    static constexpr StatementKind kind = StatementKind::SymbolType;
    std::uint8_t symbol_type = 0;  // 0 no type, 1 object, 2 function
    std::string_view name;
};
struct SymbolSizeBody {
    static constexpr StatementKind kind = StatementKind::SymbolSize;
    std::string_view name;
    Expr size;
};
struct HiddenSymbolsBody {
    static constexpr StatementKind kind = StatementKind::HiddenSymbols;
    std::vector<std::string_view> names;
};
struct LocalSymbolsBody {
    static constexpr StatementKind kind = StatementKind::LocalSymbols;
    std::vector<std::string_view> names;
};
struct DebugLocationBody {
    static constexpr StatementKind kind = StatementKind::DebugLocation;
    OptionalExpr column;
    Expr file_number;
    Expr line;
};
struct DebugFileBody {
    static constexpr StatementKind kind = StatementKind::DebugFile;
    OptionalExpr file_number;
    std::string_view file_name;
};
struct IncludeBody {
    static constexpr StatementKind kind = StatementKind::Include;
    std::string_view path;
};
struct SymbolFileLoadBody {
    static constexpr StatementKind kind = StatementKind::SymbolFileLoad;
    std::uint8_t listing = 0;  // 0 LS, 1 LST
    std::string_view path;
};
struct RegisterEquateBody {
    static constexpr StatementKind kind = StatementKind::RegisterEquate;
    std::uint8_t reg = 0;   // 0..7 D0..D7, 8..15 A0..A7
    std::string_view name;  // empty: the statement's label
};
struct OpsynBody {
    static constexpr StatementKind kind = StatementKind::Opsyn;
    std::string_view new_name;
    std::string_view existing_name;
};
struct MacroDefinitionBody {
    static constexpr StatementKind kind = StatementKind::MacroDefinition;
    // The formal parameters in source order, each with its default text
    // (absent when no '=' was written, empty when '=' had nothing after it).
    std::vector<std::string_view> parameters;
    std::vector<std::optional<std::string_view>> defaults;
    MacroBody body;
    std::string_view name;
};
// Built by the pass driver when it expands a call; the parser never makes it.
struct MacroExpansionBody {
    static constexpr StatementKind kind = StatementKind::MacroExpansion;
    std::string_view name;
    std::vector<std::string> arguments;
};
struct LocalScopeNamesBody {
    static constexpr StatementKind kind = StatementKind::LocalScopeNames;
    std::vector<std::string> names;
};
struct UndefineMacrosBody {
    static constexpr StatementKind kind = StatementKind::UndefineMacros;
    std::vector<std::string_view> names;
};
struct ColonNameBody {
    static constexpr StatementKind kind = StatementKind::ColonName;
    std::string_view name;
};
struct GotoBody {
    static constexpr StatementKind kind = StatementKind::Goto;
    std::string_view target;
};
struct ProgramFlagsBody {
    static constexpr StatementKind kind = StatementKind::ProgramFlags;
    Expr flags;
};
struct RepeatBody {
    static constexpr StatementKind kind = StatementKind::Repeat;
    Expr count;
    StatementList body;
};
struct RepeatUntilBody {
    static constexpr StatementKind kind = StatementKind::RepeatUntil;
    Expr condition;
    StatementList body;
};
struct WhileBody {
    static constexpr StatementKind kind = StatementKind::While;
    Expr condition;
    StatementList body;
};
struct IrpBody {
    static constexpr StatementKind kind = StatementKind::Irp;
    std::string_view parameter;
    std::vector<std::string_view> values;
    StatementList body;
};
struct IrpcBody {
    static constexpr StatementKind kind = StatementKind::Irpc;
    std::string_view parameter;
    std::string_view text;
    StatementList body;
};
struct ConditionalBody : ConditionalBlock {
    static constexpr StatementKind kind = StatementKind::Conditional;
};
struct EndBody {
    static constexpr StatementKind kind = StatementKind::End;
};
struct OrgBody {
    static constexpr StatementKind kind = StatementKind::Org;
    OptionalExpr second;
    Expr address;
};
struct OptionsBody {
    static constexpr StatementKind kind = StatementKind::Options;
    std::vector<std::string> texts;
};
struct CpuSelectBody {
    static constexpr StatementKind kind = StatementKind::CpuSelect;
    // 0 68000 (also 68008), 1 68010, 2 68020, 3 68030, 4 68040, 5 68060,
    // 6 ColdFire.
    std::uint8_t cpu = 0;
};
struct PushCpuBody {
    static constexpr StatementKind kind = StatementKind::PushCpu;
    std::uint8_t cpu = 0xFF;  // as CpuSelect; 0xFF when no operand was written
};
struct PopCpuBody {
    static constexpr StatementKind kind = StatementKind::PopCpu;
};
struct FpuSelectBody {
    static constexpr StatementKind kind = StatementKind::FpuSelect;
    FpuKind fpu = FpuKind::None;
};
struct PicBody {
    static constexpr StatementKind kind = StatementKind::Pic;
    std::uint8_t on = 0;
};
struct UserErrorBody {
    static constexpr StatementKind kind = StatementKind::UserError;
    std::uint8_t dotted = 0;
    std::string_view message;  // empty when no string follows
};
struct ModuleBody {
    static constexpr StatementKind kind = StatementKind::Module;
    std::string_view name;  // empty when none is written
};
struct PrintBody {
    static constexpr StatementKind kind = StatementKind::Print;
    std::vector<PrintItem> items;
};
struct InstructionFields {
    // A view into the source or an expansion text, packed so that the
    // fields fit in 16 bytes; it reads as a std::string_view. The parser
    // refuses longer names than it can hold.
    PackedText mnemonic;
    // The size written on the mnemonic and the target-follows mark sit in
    // the list's marks.
    OperandList operands;

    InstructionFields() noexcept = default;
    InstructionFields(PackedText mnemonic, OperandList operands, std::uint8_t target_follows,
                      OptionalSize size) noexcept
        : mnemonic(mnemonic), operands(std::move(operands)) {
        this->operands.set_marks(
            static_cast<std::uint8_t>(size_code(size) | (target_follows != 0 ? follows_mark : 0)));
    }
    InstructionFields(InstructionFields&&) noexcept = default;
    // The marks go with the fields, though the list keeps its own when only
    // its operands are replaced.
    InstructionFields& operator=(InstructionFields&& other) noexcept {
        mnemonic = other.mnemonic;
        const std::uint8_t marks = other.operands.marks();
        operands = std::move(other.operands);
        operands.set_marks(marks);
        return *this;
    }

    // None when no size was written.
    OptionalSize size() const noexcept { return sizes[operands.low_marks()]; }
    void set_size(OptionalSize size) noexcept {
        operands.set_marks(static_cast<std::uint8_t>((operands.marks() & ~size_marks) | size_code(size)));
    }
    // Set by later scans when a branch target follows directly; the parser
    // writes 0.
    std::uint8_t target_follows() const noexcept { return operands.high_mark(); }
    void set_target_follows(std::uint8_t follows) noexcept {
        operands.set_marks(
            static_cast<std::uint8_t>((operands.marks() & ~follows_mark) | (follows != 0 ? follows_mark : 0)));
    }

private:
    static unsigned size_code(OptionalSize size) noexcept {
        return size ? static_cast<unsigned>(*size) + 1 : 0;
    }
    // Marks 0 to 2 hold the size plus one (0: none), mark 3 the target mark.
    static constexpr unsigned size_marks = 0x7;
    static constexpr unsigned follows_mark = 0x8;
    static_assert(m68k::op_size_count + 1 <= size_marks + 1);
    static constexpr OptionalSize sizes[size_marks + 1] = {
        std::nullopt,          m68k::OpSize::Byte,   m68k::OpSize::Word,
        m68k::OpSize::Long,    m68k::OpSize::Single, m68k::OpSize::Double,
        m68k::OpSize::Ext,     m68k::OpSize::Packed,
    };
};
// An instruction that followed a line-option-suppress token.
struct SuppressedInstructionBody : InstructionFields {
    static constexpr StatementKind kind = StatementKind::SuppressedInstruction;
};
struct MacroExitBody {
    static constexpr StatementKind kind = StatementKind::MacroExit;
};
struct AssertBody {
    static constexpr StatementKind kind = StatementKind::Assert;
    std::vector<Expr> conditions;
};
struct IncludeBinaryBody {
    static constexpr StatementKind kind = StatementKind::IncludeBinary;
    OptionalExpr offset;
    OptionalExpr length;
    std::string_view path;
};
struct IncludeDirectoryBody {
    static constexpr StatementKind kind = StatementKind::IncludeDirectory;
    std::string_view path;
};
struct NumericLabelBody {
    static constexpr StatementKind kind = StatementKind::NumericLabel;
    std::uint32_t number = 0;
};
struct CommonSymbolBody {
    static constexpr StatementKind kind = StatementKind::CommonSymbol;
    std::uint8_t local = 0;  // 1 LCOMM, 0 COMM
    OptionalExpr alignment;
    std::string_view name;
    Expr size;
};
struct FillBody {
    static constexpr StatementKind kind = StatementKind::Fill;
    Expr count;
    Expr element_size;
    Expr value;
};
struct InstructionBody : InstructionFields {
    static constexpr StatementKind kind = StatementKind::Instruction;
};
// Labels without a body (the pass driver treats the head label as a
// possible macro call), or an empty statement for a skipped line.
struct MacroCallBody {
    static constexpr StatementKind kind = StatementKind::MacroCall;
};
// Labels that lead a line whose rest belongs to another statement.
struct LeadingLabelsBody {
    static constexpr StatementKind kind = StatementKind::LeadingLabels;
};

using StatementBody = std::variant<
    SectionSwitchBody, Box<NamedSectionBody>, DataConstantsBody, Box<InitDataBody>,
    Box<ReserveSpaceBody>, Box<DataBlockBody>, Box<CommandLineSpaceBody>, Box<OffsetSectionBody>,
    CounterResetBody, Box<CounterSetBody>, Box<CounterAllocateBody>, Box<EquateBody>,
    Box<AssignBody>, Box<StringDefinitionBody>, Box<ObjectCommentBody>, EvenBody, OddBody,
    Box<AlignBody>, Box<AlignBytesBody>, Box<AlignPowerBody>, Box<CnopBody>, Box<RorgBody>, CounterEvenBody,
    Box<PushSectionBody>, PopSectionBody, AltMacroModeBody, Box<ExportSymbolsBody>, Box<ImportSymbolsBody>,
    Box<WeakSymbolsBody>, Box<SymbolTypeBody>, Box<SymbolSizeBody>, Box<HiddenSymbolsBody>, Box<LocalSymbolsBody>,
    Box<DebugLocationBody>, Box<DebugFileBody>, IncludeBody, Box<SymbolFileLoadBody>, Box<RegisterEquateBody>,
    Box<OpsynBody>, Box<MacroDefinitionBody>, Box<MacroExpansionBody>, Box<LocalScopeNamesBody>,
    Box<UndefineMacrosBody>, ColonNameBody, GotoBody, Box<ProgramFlagsBody>, Box<RepeatBody>,
    Box<RepeatUntilBody>, Box<WhileBody>, Box<IrpBody>, Box<IrpcBody>, Box<ConditionalBody>,
    EndBody, Box<OrgBody>, Box<OptionsBody>, CpuSelectBody, PushCpuBody, PopCpuBody, FpuSelectBody,
    PicBody, Box<UserErrorBody>, ModuleBody, Box<PrintBody>, SuppressedInstructionBody, MacroExitBody,
    Box<AssertBody>, Box<IncludeBinaryBody>, IncludeDirectoryBody, NumericLabelBody,
    Box<CommonSymbolBody>, Box<FillBody>, InstructionBody, MacroCallBody, LeadingLabelsBody>;

static_assert(std::variant_size_v<StatementBody> == statement_kind_count);
static_assert(kinds_follow_indices<StatementBody>());

// The body holding `payload` under its kind.
template <typename Payload>
StatementBody make_body(Payload payload) {
    return make_tagged<StatementBody>(std::move(payload));
}

inline StatementKind body_kind(const StatementBody& body) noexcept {
    return static_cast<StatementKind>(body.index());
}

// The payload of kind `Payload::kind`, or null for another kind.
template <typename Payload>
const Payload* body_payload(const StatementBody& body) noexcept {
    return get_tagged<Payload>(body);
}
template <typename Payload>
Payload* body_payload(StatementBody& body) noexcept {
    return get_tagged<Payload>(body);
}

// The labels of a statement that has any; most statements have none, so
// they are kept out of line. A source of a million lines keeps a hundred
// thousand: the head is an overlapping member, so that the pointer to the
// further labels sits in its spare tail bytes and the record takes 32 bytes.
struct StatementLabels {
    [[no_unique_address]] Label head;

private:
    // Further labels when a line carries several; null for most statements.
    PackedPointer<std::vector<Label>> extra_;

public:
    explicit StatementLabels(const Label& head) : head(head) {}
    StatementLabels(const StatementLabels&) = delete;
    StatementLabels& operator=(const StatementLabels&) = delete;
    ~StatementLabels() { delete extra_.get(); }

    std::vector<Label>* extra() const noexcept { return extra_.get(); }
    // Replaces the further labels (null: none).
    void set_extra(Box<std::vector<Label>> extra) noexcept {
        delete extra_.get();
        extra_.set(extra.release());
    }
};
static_assert(sizeof(StatementLabels) == 32);

// The body's payload is at most 16 bytes, so its kind byte leaves seven
// spare bytes before the span; the body is declared [[no_unique_address]]
// so that the labels pointer may sit in them, and a statement is 32 bytes.
struct Statement {
    [[no_unique_address]] StatementBody body;

private:
    PackedPointer<StatementLabels> labels_;  // null when the statement has no label
    // 1 for an instruction whose operands the parser left in the text (see
    // `operands_in_text`); the last spare byte before the span.
    std::uint8_t operands_in_text_ = 0;

public:
    std::uint32_t start = 0;  // the statement's first token
    std::uint32_t end = 0;    // one past its last token

    Statement(StatementBody&& body, const Label& head, std::uint32_t start, std::uint32_t end);
    // A body of kind `Payload` made from `arg` where the statement keeps it:
    // the body is an overlapping member, so one made elsewhere and handed in
    // would be moved. The span is set by the caller once it is known.
    template <typename Payload, typename Arg>
    Statement(std::in_place_type_t<Payload>, Arg&& arg, const Label& head)
        : body(std::in_place_type<Payload>, std::forward<Arg>(arg)) {
        // Most statements have no label: they are made without a call.
        if (head.present() || !head.text.empty() || head.start != 0 || head.end != 0 ||
            head.local != 0) {
            keep_head(head);
        }
    }
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    // Nested statement lists are as deep as the input makes them; they are
    // taken apart with an explicit stack.
    ~Statement();

    StatementKind kind() const noexcept { return body_kind(body); }
    // The first label, or a macro-call candidate's name; NoLabel when none.
    const Label& head() const noexcept { return labels_ ? labels_.get()->head : no_label; }
    // Whether the statement keeps any label or macro-call name at all.
    bool has_labels() const noexcept { return static_cast<bool>(labels_); }
    // The labels after the first when a line carries several.
    // Most statements have no label: they are answered without a call.
    std::span<const Label> labels() const noexcept {
        return labels_ ? further_labels() : std::span<const Label>();
    }
    // Whether the operands of this instruction statement are kept in the
    // source text alone: its operand list is empty, and they are read again
    // from the span when the statement runs (see TextOperands). The direct
    // line reading leaves so the plain operands of a call of a macro the
    // source defined before it, as pass 1 reads nothing of them but their
    // texts, and a million-line source makes tens of thousands of calls.
    bool operands_in_text() const noexcept { return operands_in_text_ != 0; }
    void set_operands_in_text() noexcept { operands_in_text_ = 1; }
    void add_extra_label(Label label);
    // Replaces the labels after the first (null: none).
    void set_extra_labels(Box<std::vector<Label>> extra);

private:
    static constexpr Label no_label{};
    StatementLabels& own_labels();
    std::span<const Label> further_labels() const noexcept;
    void keep_head(const Label& head);
};

// The statement lists a body holds: a block's or macro's body, or both arms
// of a conditional; null entries for every other kind.
std::array<StatementList*, 2> nested_statement_lists(StatementBody& body) noexcept;
std::array<const StatementList*, 2> nested_statement_lists(const StatementBody& body) noexcept;

} // namespace asm_core
