/*
 * Checks how a binkd configuration is split into words and what is kept of its lines, with the
 * files put into a MemoryFileSystem. The first test calls ConfigWords directly; the others run
 * ReadBinkdConfig and look at the BinkdConfig or the ConfigProblem that it fills. Where one test
 * runs many cases, the case's text is printed with a failure, as the line number alone would not
 * tell which one failed. Problem messages are compared whole, so a change of wording in the reader
 * has to be made here too.
 */
#include "outbound/binkd_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/file_system_memory.h"

namespace {

// Knows the name in capitals only; %ftn% still finds it because ConfigWords turns the name to
// upper case before the lookup.
PString Environment(const PString& name) {
  return name == "FTN" ? "/var/spool/ftn" : "";
}

TEST(BinkdConfig, WordsArePartedAsBinkdPartsThem) {
  using W = std::vector<PString>;
  // In the escapes, \x41 and octal \101 both give 65, 'A', and \q, having no meaning of its own,
  // gives q. %nope% is not set, yet leaves an empty word in its place; the % of "50% off" meets a
  // blank before a second %, so it stands for itself.
  const struct {
    const char* line;
    W words;
  } cases[] = {
      {"  domain fidonet /var/spool/ftn/outb 2\r", W{"domain", "fidonet", "/var/spool/ftn/outb", "2"}},
      {"# a comment", W{}},
      {"address 2:5020/52 # the rest is a comment", W{"address", "2:5020/52"}},
      {"a#b c", W{"a#b", "c"}},
      {"sysname \"Ivan's BBS\"", W{"sysname", "Ivan's BBS"}},
      {"x ab\"c d\"e", W{"x", "abc de"}},
      {"domain pascalnet d:\\\\fido\\\\outbound 115", W{"domain", "pascalnet", "d:\\fido\\outbound", "115"}},
      {"e \\x41\\101\\t\\q", W{"e", "AA\tq"}},
      {"p %ftn%/outb 100%% %nope% 50% off", W{"p", "/var/spool/ftn/outb", "100%", "", "50%", "off"}},
      {"", W{}},
  };
  for (const auto& c : cases) EXPECT_EQ(ConfigWords(c.line, Environment), c.words) << c.line;
}

TEST(BinkdConfig, TheLinesThatCountAndNoOther) {
  MemoryFileSystem fs;
  fs.AddFile("/etc/binkd/binkd.cfg",
             "log /var/log/binkd/binkd\n"
             "domain fidonet /var/spool/ftn/outb/ 2\n"
             "domain fido alias-for fidonet\n"
             "domain othernet %FTN%/othernet 99\n"
             "address 2:5020/52@fidonet 2:5020/52.1 99:1/2@othernet 2:5020/52\n"
             "unknown-keyword whatever it says\n"
             "include /etc/binkd/nodes.inc\n"
             "kill-old-bsy 1h30m\n");
  // Read in the middle of the main file, after its address line: 5020/2 and 3 are completed from
  // the main address, 2:5020/52, to 2:5020/2 and 2:5020/3.
  fs.AddFile("/etc/binkd/nodes.inc",
             "node 2:5020/1 -nr -bw 1000 host.example pw c /var/spool/ftn/boxes/1\n"
             "node 5020/2 * - - /var/spool/ftn/boxes/2 /in\n"
             "node 3 -md host\n");
  BinkdConfig config;
  ConfigProblem problem;
  ASSERT_TRUE(ReadBinkdConfig(fs, "/etc/binkd/binkd.cfg", Environment, config, problem)) << problem.message;
  // The alias-for line makes no domain of its own. ASSERT rather than EXPECT, since the lines
  // below index the vector.
  ASSERT_EQ(config.domains.size(), 2u);
  EXPECT_EQ(config.domains[0].name, "fidonet");
  EXPECT_EQ(config.domains[0].outbound, "/var/spool/ftn/outb");
  EXPECT_EQ(config.domains[0].zone, 2);
  EXPECT_EQ(config.domains[1].outbound, "/var/spool/ftn/othernet");
  EXPECT_EQ(config.domains[1].zone, 99);
  // The fourth address repeats the first and is dropped; 2:5020/52.1 differs in its point and
  // stays.
  EXPECT_EQ(config.addresses, (std::vector<FidoAddress>{{2, 5020, 52, 0}, {2, 5020, 52, 1}, {99, 1, 2, 0}}));
  // The third node line adds no box: with -md passed over, only the address and the host are left,
  // and a box is the fifth place.
  ASSERT_EQ(config.fileBoxes.size(), 2u);
  EXPECT_EQ(config.fileBoxes[0].address, (FidoAddress{2, 5020, 1, 0}));
  EXPECT_EQ(config.fileBoxes[0].path, "/var/spool/ftn/boxes/1");
  // The options -nr and -bw, the latter with its value 1000, take no place, so c is the fourth,
  // the flavour.
  EXPECT_EQ(config.fileBoxes[0].flavour, 'c');
  EXPECT_EQ(config.fileBoxes[1].address, (FidoAddress{2, 5020, 2, 0}));
  // The '-' in the flavour's place leaves it empty, which falls back to f.
  EXPECT_EQ(config.fileBoxes[1].flavour, 'f');
  // 1h30m is 3600 + 30 * 60 seconds.
  EXPECT_EQ(config.killOldBusySeconds, 5400);
}

// Each node line's link in the domain whose outbounds binkd looks in for
// its mail, as binkd finds the domain when it reads the line.
TEST(BinkdConfig, NodeLinesGiveLinksInTheirDomains) {
  MemoryFileSystem fs;
  // The order of the lines matters: a node's domain is settled when its line is read, from the
  // domains, aliases and addresses above it.
  fs.AddFile("/b.cfg",
             "domain fidonet /outb 2\n"
             "domain fido alias-for fidonet\n"
             "domain othernet /oth 99\n"
             "address 2:5020/52 99:1/1@othernet 3:33/3@othernet\n"
             "node 5020/1 host\n"
             "node 2:5020/1@fidonet host2\n"  // the same link again
             "node -nr 2 -\n"
             "node 3:1/4 *\n"  // no domain of zone 3: the node's address in it
             "node 4:1/5\n"    // no domain, no address: the main address's
             "node 2:5020/7@fido\n"
             "node 2:5020/8@FIDONET\n"
             "node 2:5020/9@elsewhere\n"
             "node 99:1/10\n"
             "defnode -nr\n");
  BinkdConfig config;
  ConfigProblem problem;
  ASSERT_TRUE(ReadBinkdConfig(fs, "/b.cfg", Environment, config, problem)) << problem.message;
  std::vector<std::string> nodes;
  for (const BinkdNode& node : config.nodes) nodes.push_back(AddressText(node.address, false) + "@" + node.domain);
  // Nine node lines give eight links, as 5020/1 and 2:5020/1@fidonet are the same one. @FIDONET
  // comes out as the domain line spells it, while @elsewhere, which no line defines, is kept as
  // written.
  EXPECT_EQ(nodes, (std::vector<std::string>{"2:5020/1@fidonet", "2:5020/2@fidonet", "3:1/4@othernet", "4:1/5@fidonet",
                                             "2:5020/7@fidonet", "2:5020/8@fidonet", "2:5020/9@elsewhere",
                                             "99:1/10@othernet"}));
  EXPECT_FALSE(config.defaultNodeCalls);  // options only: no host to call
}

// binkd calls a link that no node line names only where a defnode line
// gives it hosts.
TEST(BinkdConfig, ADefnodeLineWithHostsCallsEveryLink) {
  // What counts is a first place that is not empty: "- pw" leaves the hosts empty, and -pipe takes
  // the quoted "ssh *H" as its value, so that the * after it is the host. In the last case the
  // second line sets the flag; a defnode line without hosts never clears it.
  const struct {
    const char* lines;
    bool calls;
  } cases[] = {
      {"", false},
      {"defnode -nr\n", false},
      {"defnode - pw\n", false},
      {"root-domain binkp.net\n", false},  // names the hosts of *, calls nobody
      {"defnode *\n", true},
      {"defnode -nr -pipe \"ssh *H\" *\n", true},
      {"defnode -nr\ndefnode -bw 100 127.0.0.1:24554\n", true},
  };
  for (const auto& c : cases) {
    MemoryFileSystem fs;
    // The domain and address lines come first because ReadBinkdConfig fails without them, whatever
    // the case adds.
    fs.AddFile("/b.cfg", std::string("domain f /o 2\naddress 2:5020/52\n") + c.lines);
    BinkdConfig config;
    ConfigProblem problem;
    ASSERT_TRUE(ReadBinkdConfig(fs, "/b.cfg", Environment, config, problem)) << c.lines << problem.message;
    EXPECT_EQ(config.defaultNodeCalls, c.calls) << c.lines;
    // A defnode line sets the flag only and never enters a link.
    EXPECT_TRUE(config.nodes.empty()) << c.lines;
  }
}

TEST(BinkdConfig, ALineThatMakesNoSenseIsNamedWithItsFile) {
  const struct {
    const char* text;
    const char* file;
    int line;
    const char* message;
  } cases[] = {
      {"domain fidonet /outb\n", "/b.cfg", 1, "domain: 3 or 4 arguments required"},
      {"domain fidonet /outb two\n", "/b.cfg", 1, "domain fidonet: invalid zone two"},
      {"domain fidonet /outb 0\n", "/b.cfg", 1, "domain fidonet: invalid zone 0"},
      {"domain fidonet /out.b 2\n", "/b.cfg", 1, "domain fidonet: the outbound's base name has an extension"},
      {"domain a /a 1\ndomain A /b 2\n", "/b.cfg", 2, "domain A: defined twice"},
      {"domain fido alias-for fidonet\n", "/b.cfg", 1, "domain fidonet: not defined"},
      {"domain f /o 2\naddress 2:5020\n", "/b.cfg", 2, "address 2:5020: not a whole address"},
      {"domain f /o 2\naddress 5020/52\n", "/b.cfg", 2, "address 5020/52: not a whole address"},
      {"domain f /o 2\naddress\n", "/b.cfg", 2, "address: an address expected"},
      {"kill-old-bsy soon\n", "/b.cfg", 1, "kill-old-bsy: a time such as 12h expected"},
      {"\n\ninclude /missing.inc\n", "/b.cfg", 3, "include /missing.inc: not found"},
      {"include /bad.inc\n", "/bad.inc", 2, "node: no address"},
      {"domain f /o 2\naddress 2:5020/52\nnode 5020/1@f\n", "/b.cfg", 3, "node: 5020/1@f: not an address"},
      {"include /b.cfg\n", "/b.cfg", 1, "include: too many nested include lines"},
      {"sysop me\n", "/b.cfg", 0, "no domain line"},
      {"domain f /o 2\n", "/b.cfg", 0, "no address line"},
  };
  for (const auto& c : cases) {
    MemoryFileSystem fs;
    fs.AddFile("/b.cfg", c.text);
    // Present in every case, but read only by the one that includes it; its node line has an
    // option and no address.
    fs.AddFile("/bad.inc", "domain f /o 2\nnode -nr\n");
    BinkdConfig config;
    ConfigProblem problem;
    EXPECT_FALSE(ReadBinkdConfig(fs, "/b.cfg", Environment, config, problem)) << c.text;
    EXPECT_EQ(problem.file, c.file) << c.text;
    EXPECT_EQ(problem.line, c.line) << c.text;
    EXPECT_EQ(problem.message, c.message) << c.text;
  }
  MemoryFileSystem fs;
  BinkdConfig config;
  ConfigProblem problem;
  // A directory takes another branch than a missing file: reading it gives no error, only the
  // answer that it is not a regular file.
  fs.AddDirectory("/dir.cfg");
  EXPECT_FALSE(ReadBinkdConfig(fs, "/dir.cfg", Environment, config, problem));
  EXPECT_EQ(problem.message, "not a file");
}

}  // namespace
