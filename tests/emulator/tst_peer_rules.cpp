// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The rules of scripted peers: checked when loaded, with the path to the
// first bad field, and how a peer's rules take a message.
#include "fixture_files.h"
#include "peers/peer_rules.h"

#include <tim.h>

#include <QtTest>

namespace {

// Feeds small JSON rule sets to the parser and compares either the error text or the reaction to a
// message with an expected string. Two helpers turn the results into such strings: one gives the
// error of a parse, the other sends a peer a single text element and spells out what it does. Most
// cases are table rows, read by a test function of the same name without "_data". The last tests
// use a whole rule set, among them the example file, and send it several messages in a row.
QString errorOf(const QByteArray &rules)
{
    std::string error;
    const std::unique_ptr<timemu::PeerRules> parsed = timemu::PeerRules::parse(rules.toStdString(), &error);
    // The marker equals no expected error, so a bad rule set that parses shows up as a failed
    // comparison.
    return parsed ? QStringLiteral("<taken>") : QString::fromStdString(error);
}

// What the peer does with a text: "take", "reply TEXT after MS", "echo",
// "fail CODE".
QString reactionTo(timemu::PeerRules &rules, const std::string &peer, const std::string &text)
{
    const timemu::PeerReaction reaction = rules.react(peer, {{kElemText, text}});
    switch (reaction.kind) {
    case timemu::PeerReaction::Kind::Take:
        return QStringLiteral("take");
    case timemu::PeerReaction::Kind::Reply:
        return "reply " + QString::fromStdString(reaction.text) + " after "
            + QString::number(reaction.after.count());
    case timemu::PeerReaction::Kind::Echo:
        return QStringLiteral("echo");
    case timemu::PeerReaction::Kind::Fail:
        return "fail " + QString::number(reaction.code);
    }
    // Reached only with a kind outside the cases above. The empty string matches no expected
    // reaction, and without a default case a compiler can warn about a kind that is not handled.
    return {};
}

} // namespace

// There is no shared fixture: each test parses its own rules, so messages counted in one don't
// affect another.
class TestPeerRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void badRulesAreNamedByTheirPath_data();
    void badRulesAreNamedByTheirPath();
    void templatesTakeThePatternsGroups_data();
    void templatesTakeThePatternsGroups();
    void aLongTextMatchesNoPattern();
    void theExampleRulesAreGood();
};

// Each row breaks a single rule of the format. The expected text is compared whole, so rewording a
// parser message means changing its row here.
void TestPeerRules::badRulesAreNamedByTheirPath_data()
{
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<QString>("error");
    // The input is 10 bytes long, so the error points at its end, where the value is missing.
    QTest::newRow("not JSON") << QByteArray("{\"peers\": ") << "rules: not JSON (at byte 10)";
    QTest::newRow("no peers") << QByteArray("{}") << "rules.peers: missing";
    // The second mention gets the blame, hence index 1.
    QTest::newRow("a peer twice") << QByteArray(R"({"peers": [{"peer": "dave"}, {"peer": "dave"}]})")
                                  << "peers[1].peer: named twice";
    QTest::newRow("a rule on nothing known") << QByteArray(
        R"({"peers": [{"peer": "dave", "rules": [{"on": "text", "echo": true}, {"on": "voice",
            "echo": true}]}]})") << "peers[0].rules[1].on: not \"any\", \"text\", \"custom\" or \"file\"";
    // The path stops at the rule, since neither field is wrong by itself.
    QTest::newRow("two actions") << QByteArray(
        R"({"peers": [{"peer": "dave", "rules": [{"on": "any", "echo": true, "reply": "x"}]}]})")
                                 << "peers[0].rules[0]: a rule needs one of \"reply\", \"echo\" and \"fail\"";
    QTest::newRow("a pattern that does not compile")
        << QByteArray(
               R"({"peers": [{"peer": "dave", "rules": [{"on": "text", "pattern": "(", "reply": "x"}]}]})")
        << "peers[0].rules[0].pattern: not a valid regular expression (ECMAScript)";
    QTest::newRow("a pattern on files") << QByteArray(
        R"({"peers": [{"peer": "dave", "rules": [{"on": "file", "pattern": "x", "echo": true}]}]})")
                                        << "peers[0].rules[0].pattern: only a rule on \"text\" has a pattern";
    QTest::newRow("a brace that stands for nothing")
        << QByteArray(R"({"peers": [{"peer": "dave", "rules": [{"on": "text", "reply": "hi {name}"}]}]})")
        << "peers[0].rules[0].reply: a \"{\" that starts no {0} to {9}; \"{{\" writes one";
    // The range ends at the largest signed 32-bit number, and 0 lies just below its start.
    QTest::newRow("every 0") << QByteArray(
        R"({"peers": [{"peer": "frank", "rules": [{"on": "any", "every": 0, "fail": {"code": 1}}]}]})")
                             << "peers[0].rules[0].every: not a whole number from 1 to 2147483647";
    QTest::newRow("a failure of code 0")
        << QByteArray(R"({"peers": [{"peer": "frank", "rules": [{"on": "any", "fail": {"code": 0}}]}]})")
        << "peers[0].rules[0].fail.code: 0 is no failure";
    QTest::newRow("a failure that waits")
        << QByteArray(
               R"({"peers": [{"peer": "frank", "rules": [{"on": "any", "after": 5, "fail": {"code": 1}}]}]})")
        << "peers[0].rules[0].after: a failure comes with the send's outcome, not after it";
    // A day is 24 * 60 * 60 * 1000 = 86400000 ms, so this wait is one millisecond too long.
    QTest::newRow("a wait beyond a day") << QByteArray(
        R"({"peers": [{"peer": "dave", "rules": [{"on": "any", "after": 86400001, "echo": true}]}]})")
                                         << "peers[0].rules[0].after: not a whole number from 0 to 86400000";
    QTest::newRow("a greeting without a group")
        << QByteArray(R"({"peers": [{"peer": "grace", "greet": "hi"}]})")
        << "peers[0].greet: a peer greets the groups that it joins, and "
           "joins none";
    QTest::newRow("a group that is no string")
        << QByteArray(R"({"peers": [{"peer": "grace", "join": ["team", 5]}]})")
        << "peers[0].join[1]: not a string";
    // An unknown field is an error rather than ignored, so a wrong name for "after" can't silently
    // drop the wait.
    QTest::newRow("a field of no rule")
        << QByteArray(R"({"peers": [{"peer": "dave", "rules": [{"on": "any", "echo": true, "delay": 5}]}]})")
        << "peers[0].rules[0].delay: not a field of this object";
}

void TestPeerRules::badRulesAreNamedByTheirPath()
{
    QFETCH(QByteArray, rules);
    QFETCH(QString, error);
    QCOMPARE(errorOf(rules), error);
}

// The replies are used with the pattern set in templatesTakeThePatternsGroups(), which has two
// groups: the word after "ask" and the word after "about".
void TestPeerRules::templatesTakeThePatternsGroups_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reaction");
    // Group 1 is "bob" and group 2 is "lunch", so "{2} {1}!" gives "lunch bob!".
    QTest::newRow("groups") << QByteArray("{2} {1}!") << "ask bob about lunch"
                            << "reply lunch bob! after 0";
    // The pattern may match anywhere in the text, and {0} is the matched part without the words
    // around it.
    QTest::newRow("what matched") << QByteArray("[{0}]") << "please ask bob about lunch now"
                                  << "reply [ask bob about lunch] after 0";
    // Doubled braces write single ones, so "{{1}}" comes out as "{1}" and only the last part is
    // replaced, by "x".
    QTest::newRow("braces") << QByteArray("{{1}} is {1}") << "ask x about y"
                            << "reply {1} is x after 0";
    // Group 7 does not exist here and counts as empty; it is not an error.
    QTest::newRow("a group that the pattern lacks") << QByteArray("<{7}>") << "ask x about y"
                                                    << "reply <> after 0";
    // Group 1 is "{2}{{0}}". It goes into the reply as it is and is not expanded a second time.
    QTest::newRow("directives in the text stay text") << QByteArray("{1}") << "ask {2}{{0}} about $1"
                                                      << "reply {2}{{0}} after 0";
    QTest::newRow("no match") << QByteArray("{1}") << "tell bob"
                              << "take";
}

void TestPeerRules::templatesTakeThePatternsGroups()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, text);
    QFETCH(QString, reaction);
    // The raw string needs the delimiter x because the pattern itself holds a parenthesis followed
    // by a quote, which would end a plain one. The reply is spliced in without escaping, so a row
    // with a quote or backslash must already be written as JSON.
    const QByteArray file
        = R"x({"peers": [{"peer": "dave", "rules": [{"on": "text", "pattern": "ask (\\S+) about (\\S+)",
        "reply": ")x"
        + reply + R"x("}]}]})x";
    std::string error;
    std::unique_ptr<timemu::PeerRules> rules = timemu::PeerRules::parse(file.toStdString(), &error);
    // Ends the test with the parser's message before the null pointer would be dereferenced below.
    QVERIFY2(rules, error.c_str());
    QCOMPARE(reactionTo(*rules, "dave", text.toStdString()), reaction);
}

// The pattern fits a run of the letter a of any length, so the length limit alone decides between
// the two rules.
void TestPeerRules::aLongTextMatchesNoPattern()
{
    std::string error;
    std::unique_ptr<timemu::PeerRules> rules = timemu::PeerRules::parse(
        R"({"peers": [{"peer": "dave", "rules": [{"on": "text", "pattern": "^(a|b)*$", "reply": "pattern"},
            {"on": "text", "reply": "any text"}]}]})",
        &error);
    QVERIFY2(rules, error.c_str());
    const std::string longest(timemu::kLongestMatchedText, 'a');
    QCOMPARE(reactionTo(*rules, "dave", longest), QStringLiteral("reply pattern after 0"));
    // One character over the limit: the first rule is passed over and the next one, which has no
    // pattern, answers. The send does not fail.
    QCOMPARE(reactionTo(*rules, "dave", longest + 'a'), QStringLiteral("reply any text after 0"));
    // A peer without rules takes the message and does nothing more.
    QCOMPARE(reactionTo(*rules, "erin", "a"), QStringLiteral("take"));
}

// The expected values belong to peers/rules.json, so an edit of that example may need one here.
void TestPeerRules::theExampleRulesAreGood()
{
    std::string error;
    std::unique_ptr<timemu::PeerRules> rules
        = timemu::PeerRules::parse(exampleContent("peers/rules.json").toStdString(), &error);
    QVERIFY2(rules, error.c_str());
    QCOMPARE(reactionTo(*rules, "dave", "ping you"), QStringLiteral("reply pong you, from dave after 200"));
    QCOMPARE(reactionTo(*rules, "echo", "x"), QStringLiteral("echo"));
    QStringList frank;
    // The rules object counts messages between calls, so the same text gets different reactions:
    // four are taken and the fifth fails.
    for (int i = 0; i < 5; ++i)
        frank.append(reactionTo(*rules, "frank", "x"));
    QCOMPARE(frank, (QStringList {"take", "take", "take", "take", "fail 6014"}));
    rules->restartCounts();
    QCOMPARE(reactionTo(*rules, "frank", "x"), QStringLiteral("take"));
}

QTEST_GUILESS_MAIN(TestPeerRules)
#include "tst_peer_rules.moc"
