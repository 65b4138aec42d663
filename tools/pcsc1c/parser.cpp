/*
 * Builds the syntax tree of a script from its tokens by recursive descent. Parse tokenizes the
 * text and runs a Parser once; Compile adds the check for undeclared names. The parser keeps one
 * position in the token list, and each production starts at the current token and leaves the
 * position just past what it read. Calls to global functions are collected on the way and checked
 * at the end. Nesting is bounded both going down, by open brackets and blocks, and coming up, by
 * the levels of finished parts. The first error throws SyntaxError and ends the parse.
 */
#include "parser.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>

#include "common/utf.h"
#include "host_locale.h"
#include "names.h"
#include "resolver.h"

namespace pcsc1c::script {

namespace {

// U+0400 starts the Cyrillic block, so one such letter makes the word Russian. Messages use this
// to name a missing keyword in the language of the word that opened the construct: after Если the
// parser asks for КонецЕсли, after If for EndIf.
bool IsRussian(const std::u16string& word) {
  return std::any_of(word.begin(), word.end(), [](char16_t c) { return c >= 0x0400; });
}

// Compilation directives: every method runs where the script runs.
constexpr std::u16string_view kPlacements[] = {
    u"наклиенте",
    u"atclient",
    u"насервере",
    u"atserver",
    u"насерверебезконтекста",
    u"atservernocontext",
    u"наклиентенасерверебезконтекста",
    u"atclientatservernocontext",
    u"наклиентенасервере",
    u"atclientatserver",
};

bool IsPlacement(const std::u16string& annotation) {
  const std::u16string folded = FoldCase(annotation);
  return std::find(std::begin(kPlacements), std::end(kPlacements), folded) != std::end(kPlacements);
}

// Matches words such as Each and In, which arrive as identifiers and not as keywords, and so stay
// usable as ordinary names elsewhere. Both spellings are accepted wherever one is, regardless of
// the language of the rest of the statement.
bool IsWord(const Token& token, std::u16string_view russian, std::u16string_view english) {
  if (token.kind != TokenKind::Identifier) return false;
  const std::u16string folded = FoldCase(token.text);
  return folded == FoldCase(russian) || folded == FoldCase(english);
}

// Lists the keywords that end some block. BlockUntil uses it to notice an ending that belongs to
// another construct, and EndsStatement to let a bare Return or Raise stand before one. A new
// block-closing keyword has to be added here too.
bool Closes(Keyword k) {
  switch (k) {
    case Keyword::ElsIf:
    case Keyword::Else:
    case Keyword::EndIf:
    case Keyword::EndDo:
    case Keyword::Except:
    case Keyword::EndTry:
    case Keyword::EndProcedure:
    case Keyword::EndFunction: return true;
    default: return false;
  }
}

// Holds the token position, the nesting counters and the calls still to be checked. One instance
// parses one script; references to tokens kept by the productions, such as an opener, stay valid
// because tokens_ is not changed after construction.
class Parser {
  // An expression and how many levels it nests (see kMaxNesting).
  struct Nested {
    ExprPtr expr;
    // A leaf is 0 and each node is one more than its deepest part: 1 + 2 + 3 has level 1 after the
    // first plus and 2 after the second, although a loop reads it without recursion.
    int levels = 0;
  };

  // Counts one bracket (or operator, or block) for as long as its contents
  // are being parsed. Every one adds a level to what it is part of, so
  // counting open ones on the way down bounds the parser's own recursion;
  // the levels of finished parts are checked on the way up.
  class Bracket {
   public:
    // Throws before the increment: a constructor that throws gets no destructor call, so the
    // counter stays balanced. The check lets kMaxNesting be open at once and refuses the next.
    Bracket(int& open, Position where, const char* what) : open_(open) {
      if (open_ == kMaxNesting) TooDeep(where, what);
      ++open_;
    }
    ~Bracket() { --open_; }
    Bracket(const Bracket&) = delete;
    Bracket& operator=(const Bracket&) = delete;

   private:
    int& open_;
  };

  // The block being read: what may close it, and in which language to name
  // the closing word.
  struct Closing {
    std::initializer_list<Keyword> keywords;
    const Token* opener = nullptr;  // null at the top
  };

 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  // Reads the module's items in whatever order they come: methods and variables go to their own
  // lists, loose statements to script.statements. script_ points at the local result for
  // MethodDefinition to append to, so it is meaningful only while this runs.
  Script Run() {
    Script script;
    script_ = &script;
    while (Peek().kind != TokenKind::End) {
      if (Accept(TokenKind::Semicolon)) continue;  // empty statement
      if (Peek().kind == TokenKind::Annotation) {
        Annotation();
        continue;
      }
      if (AtKeyword(Keyword::Procedure) || AtKeyword(Keyword::Function)) {
        MethodDefinition();
      } else if (AtKeyword(Keyword::Var)) {
        VarDeclaration(script.moduleVariables);
      } else {
        StatementInto(script.statements, Closing{});
      }
    }
    // Methods may stand anywhere in the module, so calls are checked once
    // every one is known, as 1C does when it compiles the module.
    for (const auto& [name, where] : globalCalls_) {
      // The lookup folds case, as the names were folded on insertion, so a call may differ from
      // its definition in case and may stand before it. Built-ins are looked for first, then the
      // script's methods, and only an unknown name reaches the two errors.
      if (FindBuiltin(name) || methodNames_.count(FoldCase(name)) != 0) continue;
      if (IsUnsupportedFunction(name)) throw SyntaxError(where, NotSupported(Utf16ToUtf8(name)));
      throw SyntaxError(where, Said("procedure or function not defined: ",
                                    "процедура или функция с указанным именем не определена: ") +
                                   Utf16ToUtf8(name));
    }
    return script;
  }

 private:
  const Token& Peek(std::size_t ahead = 0) const {
    const std::size_t i = index_ + ahead;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  // Stays on the last token once it is reached, so an unfinished script keeps showing End to each
  // production instead of running off the list. Peek clamps in the same way, which is why the list
  // must hold at least one token.
  const Token& Next() {
    const Token& token = Peek();
    if (index_ + 1 < tokens_.size()) ++index_;
    return token;
  }
  bool Accept(TokenKind kind) {
    if (Peek().kind != kind) return false;
    Next();
    return true;
  }
  const Token& Expect(TokenKind kind, const char* what) {
    if (Peek().kind != kind) Fail(Said("expected ", "ожидается "), what);
    return Next();
  }
  // Messages are put together here rather than at the call: temporaries in
  // the recursive productions would grow every level of their frames.
  [[noreturn]] void Fail(std::string_view expected, std::string_view what = {}) const {
    std::string message(expected);
    message.append(what).append(Said(", found ", ", найдено: ")).append(Describe(Peek()));
    throw SyntaxError(Peek().where, message);
  }
  [[noreturn]] static void TooDeep(Position where, const char* what) {
    throw SyntaxError(where, std::string(what) +
                                 Said(" nested too deeply (more than ",
                                      ": слишком глубокая вложенность (больше ") +
                                 std::to_string(kMaxNesting) + Said(" levels)", " уровней)"));
  }
  // One level above `inner`, opened at `where`.
  static int Deeper(int inner, Position where) {
    // Bounds the finished tree, which counting open brackets can't do: a long chain of additions
    // opens none, yet each link makes the tree one level deeper.
    if (inner >= kMaxNesting) TooDeep(where, "expression");
    return inner + 1;
  }
  bool AtKeyword(Keyword keyword) const {
    return Peek().kind == TokenKind::Keyword && Peek().keyword == keyword;
  }
  bool AtAny(std::initializer_list<Keyword> keywords) const {
    return std::any_of(keywords.begin(), keywords.end(),
                       [this](Keyword k) { return AtKeyword(k); });
  }
  // The closing keyword, named in the opener's language.
  void ExpectKeyword(Keyword keyword, const Token& opener) {
    if (AtKeyword(keyword)) {
      Next();
      return;
    }
    FailClosing(Closing{{keyword}, &opener});
  }
  // Needs an opener, so it serves blocks and not the module level, whose Closing has none. For an
  // If closed by EndDo it lists ElsIf, Else and EndIf as the words expected, with the line and
  // column of the If.
  [[noreturn]] void FailClosing(const Closing& closing) const {
    const bool russian = IsRussian(closing.opener->text);
    std::string names;
    for (Keyword k : closing.keywords) {
      if (!names.empty()) names += Said(" or ", " или ");
      names += "'" + KeywordName(k, russian) + "'";
    }
    Fail(Said("expected ", "ожидается ") + names + Said(" to close '", ", чтобы закрыть '") +
         Utf8(closing.opener->text) + Said("' from ", "' из ") +
         std::to_string(closing.opener->where.line) + ":" +
         std::to_string(closing.opener->where.column));
  }
  static std::string Utf8(const std::u16string& text) { return Utf16ToUtf8(text); }

  // --- Module level ---

  // &НаКлиенте and its kin before a method or Перем: accepted and dropped.
  void Annotation() {
    const Token& annotation = Next();
    // A placement followed by '(' is refused as well as an unknown annotation: those accepted here
    // take no arguments.
    if (!IsPlacement(annotation.text) || Peek().kind == TokenKind::LeftParen) {
      throw SyntaxError(annotation.where, NotSupported("&" + Utf8(annotation.text)));
    }
    while (Peek().kind == TokenKind::Annotation) Annotation();
    if (Peek().kind == TokenKind::Identifier && IsUnsupportedStatement(Peek().text)) {
      throw SyntaxError(Peek().where, NotSupported(Utf8(Peek().text)));  // Асинх
    }
    if (!AtKeyword(Keyword::Procedure) && !AtKeyword(Keyword::Function) &&
        !AtKeyword(Keyword::Var)) {
      Fail(Said("expected a procedure, a function or Var after the annotation",
                "ожидается процедура, функция или Перем после аннотации"));
    }
  }

  // Expects to stand on Var, which it skips. Export after a name is accepted but not recorded, so
  // "Var a Export, b;" adds just a and b.
  void VarDeclaration(std::vector<std::u16string>& into) {
    Next();
    for (;;) {
      into.push_back(
          Expect(TokenKind::Identifier, Said("a variable name", "имя переменной").c_str()).text);
      if (AtKeyword(Keyword::Export)) Next();
      if (!Accept(TokenKind::Comma)) break;
    }
    Expect(TokenKind::Semicolon, "';'");
  }

  void MethodDefinition() {
    const Token& opener = Next();
    Method method;
    method.function = opener.keyword == Keyword::Function;
    method.where = opener.where;
    const Token& name =
        Expect(TokenKind::Identifier, Said("a procedure name", "имя процедуры").c_str());
    method.name = name.text;
    // Registered before the body is read, under the folded name, so two definitions that differ
    // only in case clash at the second one.
    if (!methodNames_.insert(FoldCase(method.name)).second) {
      throw SyntaxError(name.where, Said("procedure or function already defined: ",
                                         "процедура или функция уже определена: ") +
                                        Utf8(name.text));
    }
    Expect(TokenKind::LeftParen, "'('");
    if (!Accept(TokenKind::RightParen)) {
      for (;;) {
        Parameter param;
        if (AtKeyword(Keyword::Val)) {
          Next();
          param.byValue = true;
        }
        param.name =
            Expect(TokenKind::Identifier, Said("a parameter name", "имя параметра").c_str()).text;
        // A default may be a whole expression, not only a literal, and is left unset when there is
        // no '='.
        if (Accept(TokenKind::Assign)) param.defaultValue = Expression().expr;
        method.params.push_back(std::move(param));
        if (Accept(TokenKind::RightParen)) break;
        Expect(TokenKind::Comma, "',' or ')'");
      }
    }
    if (AtKeyword(Keyword::Export)) Next();
    const Keyword end = method.function ? Keyword::EndFunction : Keyword::EndProcedure;
    // Read by Return, which may carry a value only inside a function. Methods don't nest, so plain
    // assignments do and nothing has to be restored from an outer method.
    inFunction_ = method.function ? 1 : 0;
    inMethod_ = true;
    while (AtKeyword(Keyword::Var)) VarDeclaration(method.locals);
    method.body = BlockUntil(Closing{{end}, &opener});
    ExpectKeyword(end, opener);
    inMethod_ = false;
    script_->methods.push_back(std::move(method));
  }

  // --- Statements ---

  // Statements up to (not including) one of the closing keywords.
  Block BlockUntil(const Closing& closing) {
    // Blocks have a counter of their own, so deep If and loop nesting doesn't use up the allowance
    // for expressions.
    const Bracket block(openBlocks_, closing.opener->where, "blocks");
    Block body;
    for (;;) {
      if (Accept(TokenKind::Semicolon)) continue;
      if (AtAny(closing.keywords)) return body;
      // End of text, or an ending that isn't in our list, means the block isn't closed properly.
      // Without this test a stray EndDo inside an If would reach Statement and be reported as a
      // bad statement, with no hint at the If.
      if (Peek().kind == TokenKind::End ||
          (Peek().kind == TokenKind::Keyword && Closes(Peek().keyword))) {
        FailClosing(closing);
      }
      StatementInto(body, closing);
    }
  }

  void StatementInto(Block& block, const Closing& closing) {
    if (AtKeyword(Keyword::Procedure) || AtKeyword(Keyword::Function)) {
      throw SyntaxError(Peek().where, Said("procedure or function inside a block or a procedure",
                                           "процедура или функция внутри блока или процедуры"));
    }
    // Run and MethodDefinition read declarations before they get here, so a Var that arrives is
    // among the statements of a block or body.
    if (AtKeyword(Keyword::Var)) {
      throw SyntaxError(
          Peek().where,
          Said("variables are declared before the statements of a module or procedure",
               "переменные объявляются до операторов модуля или процедуры"));
    }
    bool compound = false;
    block.push_back(Statement(compound));
    // A compound statement ends with its own closing word, so the ';' after it is optional; a
    // simple one needs a ';' unless the block's closing keyword follows. At module level the
    // keyword list is empty, so there the ';' is required.
    if (compound) {
      Accept(TokenKind::Semicolon);
      return;
    }
    // The last statement of a block may go without its ';'.
    if (Accept(TokenKind::Semicolon) || AtAny(closing.keywords)) return;
    Expect(TokenKind::Semicolon, "';'");
  }

  Stmt Statement(bool& compound) {
    Stmt stmt;
    stmt.where = Peek().where;
    if (Peek().kind == TokenKind::Keyword) {
      // Assumed for now: the compound forms return from the first switch, and anything that falls
      // out of it is simple and resets the flag.
      compound = true;
      const Token& opener = Peek();
      switch (opener.keyword) {
        case Keyword::If: return If(stmt);
        case Keyword::While: {
          Next();
          stmt.kind = Stmt::Kind::While;
          stmt.value = Expression().expr;
          return Loop(stmt, opener);
        }
        case Keyword::For: {
          Next();
          // The word after For decides the form: "For Each x In list Do" against "For i = 1 To 10
          // Do". In the second, value holds the start and limit the end.
          if (IsWord(Peek(), u"Каждого", u"Each")) {
            Next();
            stmt.kind = Stmt::Kind::ForEach;
            stmt.name = Expect(TokenKind::Identifier, LoopVariable().c_str()).text;
            if (!IsWord(Peek(), u"Из", u"In")) {
              Fail(Said("expected '", "ожидается '") +
                   (IsRussian(opener.text) ? std::string("Из") : std::string("In")) + "'");
            }
            Next();
            stmt.value = Expression().expr;
            return Loop(stmt, opener);
          }
          stmt.kind = Stmt::Kind::For;
          stmt.name = Expect(TokenKind::Identifier, LoopVariable().c_str()).text;
          Expect(TokenKind::Assign, "'='");
          stmt.value = Expression().expr;
          if (!AtKeyword(Keyword::To))
            Fail(Said("expected '", "ожидается '"),
                 KeywordName(Keyword::To, IsRussian(opener.text)) + "'");
          Next();
          stmt.limit = Expression().expr;
          return Loop(stmt, opener);
        }
        case Keyword::Try: {
          Next();
          stmt.kind = Stmt::Kind::Try;
          // Both halves name Try as the opener, so a missing Except or EndTry is reported against
          // the line where Try stands. The Next after each skips the keyword BlockUntil stopped
          // at.
          stmt.body = BlockUntil(Closing{{Keyword::Except}, &opener});
          Next();
          stmt.handler = BlockUntil(Closing{{Keyword::EndTry}, &opener});
          Next();
          return stmt;
        }
        default: break;
      }
      compound = false;
      switch (opener.keyword) {
        case Keyword::Break:
        case Keyword::Continue:
          if (loops_ == 0) {
            throw SyntaxError(opener.where,
                              "'" + Utf8(opener.text) + Said("' outside a loop", "' вне цикла"));
          }
          stmt.kind = opener.keyword == Keyword::Break ? Stmt::Kind::Break : Stmt::Kind::Continue;
          Next();
          return stmt;
        case Keyword::Return:
          if (!inMethod_) {
            throw SyntaxError(opener.where, "'" + Utf8(opener.text) +
                                                Said("' outside a procedure", "' вне процедуры"));
          }
          Next();
          stmt.kind = Stmt::Kind::Return;
          // A value is looked for unless the statement visibly ends here; without the test a bare
          // Return in a procedure would be refused as one that returns a value.
          if (!EndsStatement()) {
            if (inFunction_ == 0) {
              throw SyntaxError(Peek().where, Said("a procedure returns no value",
                                                   "процедура не возвращает значение"));
            }
            stmt.value = Expression().expr;
          }
          return stmt;
        case Keyword::Raise:
          Next();
          stmt.kind = Stmt::Kind::Raise;
          if (!EndsStatement()) stmt.value = Expression().expr;
          return stmt;
        default: break;
      }
    }
    if (Peek().kind != TokenKind::Identifier)
      Fail(Said("expected a statement", "ожидается оператор"));
    // Such a word is still allowed as a plain name: followed by '=', '(' or '.' it is read as a
    // variable, a call or an object, and only otherwise refused as an unsupported statement.
    if (IsUnsupportedStatement(Peek().text) && Peek(1).kind != TokenKind::Assign &&
        Peek(1).kind != TokenKind::LeftParen && Peek(1).kind != TokenKind::Dot) {
      throw SyntaxError(Peek().where, NotSupported(Utf8(Peek().text)));
    }
    // Postfix and not Expression, because '=' is also the equality operator: Expression would
    // swallow "a = b = c" whole as comparisons. Read this way, a is the target and b = c, a
    // comparison, is the value.
    ExprPtr target = Postfix().expr;
    if (Accept(TokenKind::Assign)) {
      if (target->parenthesized ||
          (target->kind != Expr::Kind::Variable && target->kind != Expr::Kind::Property &&
           target->kind != Expr::Kind::Index)) {
        throw SyntaxError(target->where, Said("cannot assign to this expression",
                                              "этому выражению нельзя присвоить значение"));
      }
      if (target->kind == Expr::Kind::Variable) {
        stmt.kind = Stmt::Kind::Assign;
        stmt.name = std::move(target->text);
      } else {
        stmt.kind = target->kind == Expr::Kind::Index ? Stmt::Kind::SetIndex : Stmt::Kind::SetProp;
        stmt.target = std::move(target);
      }
      stmt.value = Expression().expr;
    } else if (target->kind == Expr::Kind::Call || target->kind == Expr::Kind::GlobalCall) {
      stmt.kind = Stmt::Kind::Call;
      stmt.target = std::move(target);
    } else {
      Fail(Said("expected '=' or a method call", "ожидается '=' или вызов метода"));
    }
    return stmt;
  }

  static std::string LoopVariable() { return Said("the loop variable", "переменная цикла"); }

  bool EndsStatement() const {
    return Peek().kind == TokenKind::Semicolon || Peek().kind == TokenKind::End ||
           (Peek().kind == TokenKind::Keyword && Closes(Peek().keyword));
  }

  Stmt If(Stmt& stmt) {
    const Token& opener = Next();
    stmt.kind = Stmt::Kind::If;
    const bool russian = IsRussian(opener.text);
    for (;;) {
      Branch branch;
      branch.condition = Expression().expr;
      if (!AtKeyword(Keyword::Then)) {
        Fail(Said("expected '", "ожидается '"), KeywordName(Keyword::Then, russian) + "'");
      }
      Next();
      branch.body = BlockUntil(Closing{{Keyword::ElsIf, Keyword::Else, Keyword::EndIf}, &opener});
      stmt.branches.push_back(std::move(branch));
      if (!AtKeyword(Keyword::ElsIf)) break;
      Next();
    }
    if (AtKeyword(Keyword::Else)) {
      Next();
      // The Else branch is the one without a condition. It is last because the block after Else
      // accepts only EndIf, so a later ElsIf is an error.
      Branch otherwise;
      otherwise.body = BlockUntil(Closing{{Keyword::EndIf}, &opener});
      stmt.branches.push_back(std::move(otherwise));
    }
    Next();  // КонецЕсли: BlockUntil stops only there or at ИначеЕсли/Иначе
    // stmt is a reference parameter, so a plain return would try to copy the statement with all
    // its parts; the explicit move hands them over.
    return std::move(stmt);
  }

  Stmt Loop(Stmt& stmt, const Token& opener) {
    if (!AtKeyword(Keyword::Do)) {
      Fail(Said("expected '", "ожидается '"),
           KeywordName(Keyword::Do, IsRussian(opener.text)) + "'");
    }
    Next();
    // Raised only for the body, to allow Break and Continue there. It is a count because the end
    // of an inner loop must not close the outer one; a thrown error leaves it raised, but that
    // ends the parse anyway.
    ++loops_;
    stmt.body = BlockUntil(Closing{{Keyword::EndDo}, &opener});
    --loops_;
    Next();
    return std::move(stmt);
  }

  // --- Expressions, loosest first: ИЛИ, И, НЕ, comparison, + -, * / %,
  // unary minus, then members and calls. ---

  Nested Binary(Nested left, Expr::Op op, Position where, Nested right) {
    auto expr = std::make_unique<Expr>();
    expr->kind = Expr::Kind::Binary;
    expr->op = op;
    expr->where = where;
    const int inner = std::max(left.levels, right.levels);
    expr->args.push_back(std::move(left.expr));
    expr->args.push_back(std::move(right.expr));
    return {std::move(expr), Deeper(inner, where)};
  }

  Nested Unary(Expr::Op op, Position where, Nested operand) {
    auto expr = std::make_unique<Expr>();
    expr->kind = Expr::Kind::Unary;
    expr->op = op;
    expr->where = where;
    expr->args.push_back(std::move(operand.expr));
    return {std::move(expr), Deeper(operand.levels, where)};
  }

  // Each precedence level calls the next tighter one for its operands and loops over its own
  // operators, which makes them left-associative: a - b - c becomes (a - b) - c. Brackets,
  // arguments and index keys start again from here.
  Nested Expression() {
    Nested left = AndExpr();
    while (AtKeyword(Keyword::Or)) {
      const Position where = Next().where;
      left = Binary(std::move(left), Expr::Op::Or, where, AndExpr());
    }
    return left;
  }

  Nested AndExpr() {
    Nested left = NotExpr();
    while (AtKeyword(Keyword::And)) {
      const Position where = Next().where;
      left = Binary(std::move(left), Expr::Op::And, where, NotExpr());
    }
    return left;
  }

  Nested NotExpr() {
    if (!AtKeyword(Keyword::Not)) return Comparison();
    const Position where = Next().where;
    const Bracket bracket(openBrackets_, where, "expression");
    // НЕ sits above comparison, so НЕ a = b means НЕ (a = b). It recurses rather than loops, hence
    // the Bracket that bounds a long run of НЕ.
    return Unary(Expr::Op::Not, where, NotExpr());
  }

  Nested Comparison() {
    Nested left = Sum();
    for (;;) {
      Expr::Op op;
      switch (Peek().kind) {
        case TokenKind::Assign: op = Expr::Op::Equal; break;
        case TokenKind::NotEqual: op = Expr::Op::NotEqual; break;
        case TokenKind::Less: op = Expr::Op::Less; break;
        case TokenKind::LessEqual: op = Expr::Op::LessEqual; break;
        case TokenKind::Greater: op = Expr::Op::Greater; break;
        case TokenKind::GreaterEqual: op = Expr::Op::GreaterEqual; break;
        default: return left;
      }
      const Position where = Next().where;
      left = Binary(std::move(left), op, where, Sum());
    }
  }

  Nested Sum() {
    Nested left = Product();
    while (Peek().kind == TokenKind::Plus || Peek().kind == TokenKind::Minus) {
      const Expr::Op op = Peek().kind == TokenKind::Plus ? Expr::Op::Add : Expr::Op::Subtract;
      const Position where = Next().where;
      left = Binary(std::move(left), op, where, Product());
    }
    return left;
  }

  Nested Product() {
    Nested left = Signed();
    for (;;) {
      Expr::Op op;
      switch (Peek().kind) {
        case TokenKind::Star: op = Expr::Op::Multiply; break;
        case TokenKind::Slash: op = Expr::Op::Divide; break;
        case TokenKind::Percent: op = Expr::Op::Modulo; break;
        default: return left;
      }
      const Position where = Next().where;
      left = Binary(std::move(left), op, where, Signed());
    }
  }

  Nested Signed() {
    if (Peek().kind != TokenKind::Minus && Peek().kind != TokenKind::Plus) return Postfix();
    const bool minus = Peek().kind == TokenKind::Minus;
    const Position where = Peek().where;
    // Only a sign directly before a number is folded in. In "a - 1" Sum has already taken the
    // minus, so that stays a subtraction; in "- -5" the outer minus makes a Negate around the
    // literal -5.
    if (minus && (Peek(1).kind == TokenKind::Integer || Peek(1).kind == TokenKind::Number)) {
      // A negative literal stays one literal, so -2147483648 is an integer.
      Next();
      auto expr = std::make_unique<Expr>();
      expr->where = where;
      Literal(*expr, true);
      return {std::move(expr)};
    }
    Next();
    const Bracket bracket(openBrackets_, where, "expression");
    return Unary(minus ? Expr::Op::Negate : Expr::Op::Plus, where, Signed());
  }

  // A member chain is read in a loop but nests in the tree, one level per
  // link, and the interpreter walks it recursively: links count as levels.
  Nested Postfix() {
    Nested expr = Primary();
    for (;;) {
      if (Peek().kind == TokenKind::LeftBracket) {
        const Position where = Next().where;
        const Bracket bracket(openBrackets_, where, "expression");
        auto index = std::make_unique<Expr>();
        index->kind = Expr::Kind::Index;
        index->where = where;
        index->object = std::move(expr.expr);
        Nested key = Expression();
        Expect(TokenKind::RightBracket, "']'");
        index->args.push_back(std::move(key.expr));
        expr = Nested{std::move(index), Deeper(std::max(expr.levels, key.levels), where)};
        continue;
      }
      if (Peek().kind != TokenKind::Dot) break;
      Next();
      auto member = std::make_unique<Expr>();
      const Position where = Peek().where;
      member->where = where;
      // Keywords are fine as member names: the component decides what
      // "obj.New" means.
      if (Peek().kind != TokenKind::Identifier && Peek().kind != TokenKind::Keyword) {
        Fail(Said("expected a property or method name after '.'",
                  "ожидается имя свойства или метода после '.'"));
      }
      member->text = Next().text;
      member->object = std::move(expr.expr);
      // A call counts as one level over the deeper of its object and its arguments: in a.b(c) both
      // a and c are at 0, so the call is at 1.
      int inner = expr.levels;
      if (Peek().kind == TokenKind::LeftParen) {
        member->kind = Expr::Kind::Call;
        inner = std::max(inner, Arguments(member->args));
      } else {
        member->kind = Expr::Kind::Property;
      }
      expr = Nested{std::move(member), Deeper(inner, where)};
    }
    return expr;
  }

  // From '(' up to and including ')'; returns the deepest argument's levels.
  int Arguments(std::vector<ExprPtr>& args) {
    const Bracket bracket(openBrackets_, Next().where, "expression");
    int levels = 0;
    if (Accept(TokenKind::RightParen)) return levels;
    for (;;) {
      if (Peek().kind == TokenKind::Comma || Peek().kind == TokenKind::RightParen) {
        // An omitted argument keeps its place as null: f(a,,b) gives a, null, b, f(a,) gives a and
        // null, and f() gives an empty list. Readers of args must expect null entries.
        args.push_back(nullptr);
      } else {
        Nested arg = Expression();
        levels = std::max(levels, arg.levels);
        args.push_back(std::move(arg.expr));
      }
      if (Accept(TokenKind::RightParen)) return levels;
      Expect(TokenKind::Comma, "',' or ')'");
    }
  }

  void Literal(Expr& expr, bool negative) {
    const Token& token = Next();
    constexpr std::uint32_t kMaxPositive = std::numeric_limits<std::int32_t>::max();
    const Decimal value = negative ? -token.number : token.number;
    expr.number = value;
    // A positive 2147483648 is one too many for 32 bits and becomes a Number, while -2147483648
    // fits. The negative side relies on an Integer token's magnitude being at most 2147483648.
    if (token.kind == TokenKind::Integer && (negative || token.magnitude <= kMaxPositive)) {
      expr.kind = Expr::Kind::Integer;
      const std::int64_t magnitude = static_cast<std::int64_t>(token.magnitude);
      expr.integer = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    } else {
      expr.kind = Expr::Kind::Number;
    }
  }

  Nested Primary() {
    auto expr = std::make_unique<Expr>();
    expr->where = Peek().where;
    const Token& token = Peek();
    switch (token.kind) {
      case TokenKind::String:
        expr->kind = Expr::Kind::Text;
        expr->text = Next().text;
        return {std::move(expr)};
      case TokenKind::Integer:
      case TokenKind::Number: Literal(*expr, false); return {std::move(expr)};
      case TokenKind::Date:
        expr->kind = Expr::Kind::Date;
        expr->seconds = Next().seconds;
        return {std::move(expr)};
      case TokenKind::Identifier:
        expr->text = Next().text;
        if (Peek().kind == TokenKind::LeftParen) {
          expr->kind = Expr::Kind::GlobalCall;
          globalCalls_.emplace_back(expr->text, expr->where);
          const int levels = Arguments(expr->args);
          // Copied first: the braces are evaluated left to right, so expr is already moved from
          // when Deeper needs the position.
          const Position where = expr->where;
          return {std::move(expr), Deeper(levels, where)};
        }
        expr->kind = Expr::Kind::Variable;
        return {std::move(expr)};
      case TokenKind::LeftParen: {
        const Position open = Next().where;
        const Bracket bracket(openBrackets_, open, "expression");
        Nested inner = Expression();
        Expect(TokenKind::RightParen, "')'");
        // The brackets make no node of their own; they leave this mark and still count as a level,
        // in keeping with the Bracket opened above.
        inner.expr->parenthesized = true;
        inner.levels = Deeper(inner.levels, open);
        return inner;
      }
      case TokenKind::Question: {
        Next();
        expr->kind = Expr::Kind::Ternary;
        if (Peek().kind != TokenKind::LeftParen)
          Fail(Said("expected '(' after '?'", "ожидается '(' после '?'"));
        const int levels = Arguments(expr->args);
        // Arguments lets empty places through, so the three are checked for null as well: ?(a,,b)
        // is refused.
        if (expr->args.size() != 3 || !expr->args[0] || !expr->args[1] || !expr->args[2]) {
          throw SyntaxError(expr->where, Said("'?' takes a condition and two values",
                                              "'?' принимает условие и два значения"));
        }
        const Position where = expr->where;
        return {std::move(expr), Deeper(levels, where)};
      }
      case TokenKind::Keyword:
        switch (token.keyword) {
          case Keyword::New: {
            const std::u16string spelling = Next().text;
            expr->kind = Expr::Kind::New;
            // An identifier means a collection such as Новый Массив; otherwise one bracketed
            // expression gives the ProgID, as in Новый("AddIn.PCSCInfo").
            if (Peek().kind == TokenKind::Identifier) {
              return NewCollection(std::move(expr), spelling);
            }
            if (Peek().kind != TokenKind::LeftParen) {
              Fail(Said("expected '(' after New, or a type", "ожидается '(' или тип после Новый"));
            }
            const Position open = Next().where;
            const Bracket bracket(openBrackets_, open, "expression");
            Nested progId = Expression();
            Expect(TokenKind::RightParen, "')'");
            expr->args.push_back(std::move(progId.expr));
            return {std::move(expr), Deeper(progId.levels, open)};
          }
          case Keyword::True:
          case Keyword::False:
            expr->kind = Expr::Kind::Boolean;
            expr->boolean = Next().keyword == Keyword::True;
            return {std::move(expr)};
          case Keyword::Undefined:
            Next();
            expr->kind = Expr::Kind::Undefined;
            return {std::move(expr)};
          default: break;
        }
        break;
      default: break;
    }
    Fail(Said("expected an expression", "ожидается выражение"));
  }

  // Новый Массив, Новый Структура("А, Б", 1, 2), Новый Соответствие().
  Nested NewCollection(ExprPtr expr, const std::u16string& spelling) {
    const Token& type = Next();
    if (!FindCollectionType(type.text)) {
      throw SyntaxError(type.where, NotSupported(Utf8(spelling + u" " + type.text)));
    }
    expr->text = type.text;
    int levels = 0;
    if (Peek().kind == TokenKind::LeftParen) levels = Arguments(expr->args);
    const Position where = expr->where;
    return {std::move(expr), Deeper(levels, where)};
  }

  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  int openBrackets_ = 0;
  int openBlocks_ = 0;
  int loops_ = 0;
  int inFunction_ = 0;
  bool inMethod_ = false;
  Script* script_ = nullptr;
  std::unordered_set<std::u16string> methodNames_;  // folded
  std::vector<std::pair<std::u16string, Position>> globalCalls_;
};

}  // namespace

Script Parse(std::string_view utf8) { return Parser(Tokenize(utf8)).Run(); }

// Refuses more than Parse does: Parse checks the called functions, and this also checks variable
// names. A name listed as an unsupported global gets its own message instead of the
// undefined-variable one.
Script Compile(std::string_view utf8) {
  Script script = Parse(utf8);
  // A name read before anything declared it refuses the module, as the
  // 1C compiler does.
  if (const auto undeclared = FindUndeclared(script)) {
    const std::string name = Utf16ToUtf8(undeclared->name);
    if (IsUnsupportedGlobal(undeclared->name)) {
      throw SyntaxError(undeclared->where, NotSupported(name));
    }
    throw SyntaxError(undeclared->where,
                      Said("Variable not defined (", "Переменная не определена (") + name + ")");
  }
  return script;
}

}  // namespace pcsc1c::script
