// Runs the example Jenkinsfile, unchanged, against a small stand-in of the Jenkins steps it uses,
// with fake agents, a fake share and a fake Ombravel: one case per row of the table at the end,
// every case in this one JVM.
//
//   groovy jenkinsfile_test.groovy JENKINSFILE
//
// The stand-in keeps what the pipeline relies on: a branch waits for a free, online agent with
// the label; bat runs its text as a batch file does (each %NAME% expanded once from the
// environment, then split into words; "&", "|", "<", ">" or "^" outside quotes would be acted on
// by cmd.exe and fail the test), and a listing by "dir" comes back through the console's code
// page, as Jenkins reads it; file steps need an agent. Ombravel refuses a repeated switch, a
// missing input and an output or output.txt that exists, as the real one does.

import org.codehaus.groovy.control.CompilerConfiguration

// Branches take turns: one pipeline thread runs at a time, the others wait for an agent, for
// their branches or for a moment of the build's clock (seconds). The clock moves on only when no
// thread can run, so a build always runs the same way and waits cost no real time.
class Turns {
  long now = 0
  private final List<Map> waiting = []
  private Thread running = Thread.currentThread()

  synchronized void waitFor(Closure ready, Long at = null) {
    Map me = [thread: Thread.currentThread(), ready: ready, at: at]
    waiting << me
    handOn()
    while (running != me.thread) wait()
    if (me.stuck) throw new IllegalStateException('the build waits for ever: nothing can go on')
  }

  // body runs in a thread of its own once it has its turn; done() runs after it, in its turn.
  void start(Closure body, Closure done) {
    Thread thread = new Thread({
      synchronized (this) { while (running != Thread.currentThread()) this.wait() }
      try { body() } finally { synchronized (this) { done(); handOn() } }
    })
    thread.daemon = true
    synchronized (this) { waiting << [thread: thread, ready: { true }] }
    thread.start()
  }

  private void handOn() {
    Map next = waiting.find { it.ready() || (it.at != null && it.at <= now) }
    if (next == null) {
      next = waiting.findAll { it.at != null }.min { it.at }
      if (next != null) now = next.at
    }
    if (next == null && waiting) {
      next = waiting[0]
      next.stuck = true
    }
    if (next != null) waiting.remove(next)
    running = next?.thread
    notifyAll()
  }
}

class Agent {
  String name
  List<String> labels = ['mpeg2repair']
  boolean online = true
  boolean busy = false
  int lockedRuns = 0  // runs that find the desktop locked: exit status 6
  boolean loseInRun = false  // the agent is lost in the middle of its next run
}

// The shares, the agents and what happened, kept from one build of a case to the next.
class World {
  static final String SOURCE = '\\\\server\\recordings'
  static final String TARGET = '\\\\server\\repaired'
  static final String OMBRAVEL = 'C:\\mpeg2repair\\Ombravel.exe'
  Map<String, String> files = [:]
  Set<String> dirs = [SOURCE, TARGET] as Set
  Set<String> heldOpen = [] as Set  // files another program holds open: they cannot be moved
  Map<String, String> encodings = [:]
  List<Agent> agents = []
  Map params = [:]
  Map<String, List<Integer>> outcomes = [:]  // per recording: exit statuses of its next runs
  Map<String, Integer> seconds = [:]  // per recording: how long a run of it takes
  Map<String, Integer> writtenAgo = [:]  // per recording: seconds since its last write, if written
  Set<String> writing = [] as Set
  // Names a listing of SOURCE gives that name no file of it: a Linux agent lists "..\\x.mpg".
  List<String> listedOnly = []
  List<String> faults = []  // what no build may ever do
  // Per build:
  Turns turns
  List<Map> runs = []
  List<String> log = []
  List<String> unstable = []
  Expando build

  static String parent(String path) { path.substring(0, path.lastIndexOf('\\')) }
  static String leaf(String path) { path.substring(path.lastIndexOf('\\') + 1) }

  boolean move(String from, String to) {
    if (!files.containsKey(from) || from in heldOpen || !(parent(to) in dirs)) return false
    files[to] = files.remove(from)
    return true
  }
}

// Jenkins' message when a timeout step ends its block.
class TimeLimitReached extends RuntimeException {
  TimeLimitReached() { super('Timeout has been exceeded') }
}

class EnvView {
  ThreadLocal<Map> context
  def propertyMissing(String name) { context.get().env[name] }
}

abstract class PipelineStandIn extends Script {
  World world
  Turns turns
  Map defaults = [:]
  ThreadLocal<Map> context = new ThreadLocal<Map>()

  // System.currentTimeMillis, as the pipeline calls it, reads the clock of the build that runs.
  static Turns clock
  static {
    System.metaClass.static.currentTimeMillis = { -> clock.now * 1000 }
  }

  void setUp(World world, int number) {
    this.world = world
    turns = new Turns()
    clock = turns
    world.turns = turns
    world.runs = []
    world.log = []
    world.unstable = []
    world.build = new Expando(number: number, result: 'SUCCESS', description: null, error: null)
    context.set([env: [BUILD_NUMBER: "$number".toString()], agent: null, dir: null, deadline: null])
  }

  // Waits for ready() or until the clock reaches `at`, within the limit of any timeout around.
  void waitTurn(Closure ready, Long at = null) {
    Long limit = context.get().deadline
    boolean limited = limit != null && (at == null || at > limit)
    turns.waitFor(ready, limited ? limit : at)
    if (limited && turns.now >= limit && !ready()) throw new TimeLimitReached()
  }

  // The declarative frame: each block runs its body.
  def pipeline(Closure body) { body() }
  def agent(kind) {}
  def getNone() { 'none' }
  def parameters(Closure body) { body() }
  def string(Map parameter) { defaults[parameter.name] = parameter.defaultValue }
  def options(Closure body) { body() }
  def disableConcurrentBuilds() {}
  def stages(Closure body) { body() }
  def stage(String name, Closure body) { body() }
  def steps(Closure body) { body() }
  def script(Closure body) { body() }

  Map getParams() { Collections.unmodifiableMap(defaults + world.params) }
  def getEnv() { new EnvView(context: context) }
  def getCurrentBuild() { world.build }

  def echo(String text) { world.log << text }
  def error(String text) { throw new RuntimeException(text) }
  def unstable(String text) {
    world.unstable << text
    if (world.build.result == 'SUCCESS') world.build.result = 'UNSTABLE'
  }

  def withEnv(List<String> pairs, Closure body) {
    Map saved = context.get().env
    Map env = new LinkedHashMap(saved)
    for (String pair : pairs) {
      int at = pair.indexOf('=')
      env[pair.substring(0, at)] = pair.substring(at + 1)
    }
    context.get().env = env
    try { body() } finally { context.get().env = saved }
  }

  def node(String label, Closure body) {
    if (!(label ==~ /[A-Za-z0-9_-]+/)) {
      throw new IllegalArgumentException("a label expression built from names: $label")
    }
    Closure free = { world.agents.find { it.online && !it.busy && label in it.labels } }
    waitTurn({ free() != null })
    Agent agent = free()
    agent.busy = true
    Map saved = context.get()
    context.set(saved + [env: saved.env + [NODE_NAME: agent.name], agent: agent, dir: null])
    try { body() } finally {
      agent.busy = false
      context.set(saved)
    }
  }

  def nodesByLabel(Map args) {
    world.agents.findAll { (it.online || args.offline) && args.label in it.labels }*.name
  }

  def parallel(Map<String, Closure> branches) {
    Map from = context.get()
    int open = branches.size()
    List<Throwable> errors = []
    branches.each { name, body ->
      turns.start({
        context.set(new LinkedHashMap(from))
        try { body() } catch (Throwable e) { errors << e }
      }, { open-- })
    }
    turns.waitFor({ open == 0 })
    if (errors) throw errors[0]
  }

  static long seconds(Map args) {
    assert args.unit == 'MINUTES' || args.unit == 'SECONDS'
    args.time * (args.unit == 'MINUTES' ? 60 : 1)
  }

  def sleep(Map args) { waitTurn({ false }, turns.now + seconds(args)) }

  def timeout(Map args, Closure body) {
    Map saved = context.get()
    long limit = turns.now + seconds(args)
    long deadline = saved.deadline == null ? limit : Math.min(limit, saved.deadline)
    context.set(saved + [deadline: deadline])
    try { body() } finally { context.set(saved) }
  }

  private Agent onAgent(String step) {
    Agent agent = context.get().agent
    if (agent == null) throw new IllegalStateException("$step outside node")
    if (!agent.online) throw new IOException("$agent.name is offline")
    return agent
  }

  def dir(String path, Closure body) {
    Map saved = context.get()
    context.set(saved + [dir: path])
    try { body() } finally { context.set(saved) }
  }

  // The files and folders of the current folder whose names match the glob (no "**"), letters
  // in their case, as Ant's matching does by default.
  def findFiles(Map args) {
    onAgent('findFiles')
    assert !args.glob.contains('/') && !args.glob.contains('\\')
    String pattern = glob(args.glob)
    String folder = context.get().dir
    Closure here = { World.parent(it) == folder && World.leaf(it) ==~ pattern }
    List<String> odd = folder == World.SOURCE ? world.listedOnly.findAll { it ==~ pattern } : []
    world.files.keySet().findAll(here).collect {
      [name: World.leaf(it), path: it, directory: false]
    } + odd.collect { [name: it, path: folder + '\\' + it, directory: false] } +
        world.dirs.findAll { it.contains('\\') && here(it) }.collect {
          [name: World.leaf(it), path: it, directory: true]
        }
  }

  def fileExists(String path) {
    onAgent('fileExists')
    world.files.containsKey(path) || path in world.dirs
  }

  def writeFile(Map args) {
    onAgent('writeFile')
    if (!(World.parent(args.file) in world.dirs)) throw new IOException("no folder for $args.file")
    world.files[args.file] = args.text
    world.encodings[args.file] = args.encoding
  }

  def bat(Map args) {
    Agent agent = onAgent('bat')
    List<String> words = words(expand(args.script, context.get().env))
    String command = words[0]
    if (args.returnStdout) {
      assert command.equalsIgnoreCase('dir')
      assert words[1..-2].every { it.toLowerCase() in ['/b', '/a-d'] }
      String folder = World.parent(words[-1])
      String pattern = '(?i)' + glob(World.leaf(words[-1]))
      return world.files.keySet().findAll {
        World.parent(it) == folder && World.leaf(it) ==~ pattern
      }.collect { throughConsole(World.leaf(it)) + '\r\n' }.join()
    }
    int status
    if (command.equalsIgnoreCase('mkdir') && words.size() == 2) {
      world.dirs << words[1]
      status = 0
    } else if (command.equalsIgnoreCase('move') && words.size() == 4 && words[1] == '/y') {
      status = world.move(words[2], words[3]) ? 0 : 1
    } else if (command.equalsIgnoreCase('del') && words.size() == 2) {
      status = world.files.remove(words[1]) != null ? 0 : 1
    } else if (command == World.OMBRAVEL) {
      status = ombravel(agent, words.drop(1))
    } else {
      throw new IllegalStateException("the stand-in cmd.exe does not know: $words")
    }
    if (status != 0 && !args.returnStatus) {
      throw new RuntimeException("script returned exit code $status")
    }
    return status
  }

  // A name as cmd.exe writes it into a pipe: in the console's code page (850), a character it
  // lacks replaced by its letter without accents or by "?", read back by Jenkins in the agent's
  // ANSI code page (1252).
  static String throughConsole(String name) {
    def console = java.nio.charset.Charset.forName('IBM850').newEncoder()
    String written = name.collect { String c ->
      String plain = java.text.Normalizer.normalize(c, java.text.Normalizer.Form.NFD)
                                          .replaceAll(/\p{M}/, '')
      console.canEncode(c) ? c : console.canEncode(plain) ? plain : '?'
    }.join()
    new String(written.getBytes('IBM850'), 'windows-1252')
  }

  static String glob(String pattern) {
    '(?s)' + pattern.collect {
      it == '*' ? '.*' : it == '?' ? '.' : java.util.regex.Pattern.quote(it)
    }.join()
  }

  // A batch file's text as cmd.exe reads it: "%%" is "%", %NAME% the variable's value (nothing
  // when unset), a lone "%" is dropped; the values are not read again. A leading "@" is dropped.
  static String expand(String text, Map env) {
    StringBuilder out = new StringBuilder()
    int i = text.startsWith('@') ? 1 : 0
    while (i < text.length()) {
      char c = text.charAt(i)
      if (c != '%' as char) {
        out.append(c)
        i++
      } else if (i + 1 < text.length() && text.charAt(i + 1) == '%' as char) {
        out.append('%')
        i += 2
      } else {
        int end = text.indexOf('%', i + 1)
        if (end < 0) {
          i++
        } else {
          String name = text.substring(i + 1, end)
          def key = env.keySet().find { it.equalsIgnoreCase(name) }
          out.append(key == null ? '' : env[key])
          i = end + 1
        }
      }
    }
    return out.toString()
  }

  // The words of a command: quotes group and are dropped.
  static List<String> words(String line) {
    List<String> words = []
    StringBuilder word = null
    boolean quoted = false
    for (char c : line.toCharArray()) {
      if (c == '"' as char) {
        quoted = !quoted
        if (word == null) word = new StringBuilder()
      } else if (!quoted && (c == ' ' as char || c == '\t' as char)) {
        if (word != null) words << word.toString()
        word = null
      } else if (!quoted && "&|<>^\r\n".indexOf((int) c) >= 0) {
        throw new IllegalStateException("cmd.exe would act on \"$c\" in: $line")
      } else {
        if (word == null) word = new StringBuilder()
        word.append(c)
      }
    }
    if (quoted) throw new IllegalStateException("an open quote in: $line")
    if (word != null) words << word.toString()
    return words
  }

  // What Ombravel does with its command line, as far as the pipeline can tell.
  int ombravel(Agent agent, List<String> args) {
    Map run = [agent: agent.name, args: args, at: turns.now]
    world.runs << run
    Set<String> seen = [] as Set
    int i = 0
    while (i < args.size() && args[i].startsWith('/')) {
      String option = args[i].toUpperCase()
      if (!seen.add(option)) return run.status = 1
      if (option in ['/AT', '/TIMEOUT', '/SETTLE']) {
        if (++i >= args.size() || !(args[i] ==~ /[0-9]+/)) return run.status = 1
        run[option] = args[i]
      } else if (!(option in ['/SAT', '/LOGONLY', '/BATCH'])) {
        return run.status = 1
      }
      i++
    }
    run.switches = seen
    if (args.size() - i != 2) return run.status = 1
    String input = run.input = args[i]
    String output = run.output = args[i + 1]
    run.missing = !world.files.containsKey(input)
    if (run.missing || world.files.containsKey(output) ||
        world.files.containsKey(output + '.txt')) {
      return run.status = 1
    }
    // A recording written to in the last /SETTLE minutes is refused before anything starts.
    Integer written = world.writtenAgo[World.leaf(input)]
    if (run['/SETTLE'] && written != null && written < (run['/SETTLE'] as int) * 60) {
      return run.status = 7
    }
    if (agent.lockedRuns > 0) {
      agent.lockedRuns--
      waitTurn({ false }, turns.now + 1)
      return run.status = 6
    }
    List<Integer> planned = world.outcomes[World.leaf(input)]
    int status = planned ? planned.remove(0) : 0
    if (!world.writing.add(output)) world.faults << "two writers on $output"
    try {
      try {
        waitTurn({ false }, turns.now + (world.seconds[World.leaf(input)] ?: 60))
      } catch (TimeLimitReached e) {
        world.files[output] = "part of $input".toString()
        run.status = 'killed'
        throw e
      }
      if (agent.loseInRun) {
        agent.loseInRun = false
        agent.online = false
        world.files[output] = "part of $input".toString()
        run.status = 'lost'
        throw new IOException("$agent.name was lost")
      }
      if (!('/LOGONLY' in seen)) {
        world.files[output] = (status == 0 ? "repaired from $input" : "part of $input").toString()
      }
      world.files[output + '.txt'] = "log of $input".toString()
    } finally {
      world.writing.remove(output)
    }
    return run.status = status
  }
}

// ---- The cases ----

File jenkinsfile = new File(args[0])
CompilerConfiguration config = new CompilerConfiguration()
config.scriptBaseClass = PipelineStandIn.name
Class pipelineClass = new GroovyShell(this.class.classLoader, new Binding(), config)
    .classLoader.parseClass(jenkinsfile)

String source = World.SOURCE
String target = World.TARGET
String failed = target + '\\failed'
// Names that a console's code page changes or cmd.exe acts on, and names that differ only there.
List<String> awkward = ['a&b.mpg', '100%.mpg', 'āx.mpg', 'ax.mpg', 'é.mpg', 'Запись.mpg',
                        'x^y!.mpg', '(1) Film.MPG']

World world(Map setup) {
  World w = new World()
  w.agents = setup.agents.collect { it instanceof String ? new Agent(name: it) : new Agent(it) }
  for (String name : setup.recordings) {
    w.files[World.SOURCE + '\\' + name] = "recording $name".toString()
  }
  w.files.putAll(setup.present ?: [:])
  w.dirs.addAll(setup.folders ?: [])
  w.params = setup.params ?: [:]
  w.outcomes = (setup.outcomes ?: [:]).collectEntries { k, v -> [k, new ArrayList(v)] }
  w.seconds = setup.seconds ?: [:]
  w.writtenAgo = setup.writtenAgo ?: [:]
  w.heldOpen = (setup.heldOpen ?: []) as Set
  w.listedOnly = setup.listedOnly ?: []
  return w
}

void build(Class pipelineClass, World w, int number) {
  PipelineStandIn script = pipelineClass.newInstance()
  script.setUp(w, number)
  try {
    script.run()
  } catch (Throwable e) {
    w.build.result = 'FAILURE'
    w.build.error = e
  }
  w.agents.each { it.online = true }
}

// Runs of Ombravel for one recording in the last build, as "agent:status".
List<String> runsOf(World w, String name) {
  w.runs.findAll { it.input == World.SOURCE + '\\' + name }.collect {
    "$it.agent:$it.status".toString()
  }
}

// A name from the record, its escapes undone.
String unescaped(String field) {
  field.replaceAll(/\\(\\|t|r|n|x[0-9a-f]{2})/) { all, String e ->
    e == '\\' ? '\\' : e == 't' ? '\t' : e == 'r' ? '\r' : e == 'n' ? '\n' :
        ((char) Integer.parseInt(e.substring(1), 16)).toString()
  }
}

// The last build's record: name -> its fields.
Map<String, Map> record(World w) {
  List<String> told = w.log.findAll { it.startsWith('The record: ') }
  assert told.size() == 1
  String path = told[0].substring('The record: '.length())
  assert World.parent(path) == World.TARGET
  assert World.leaf(path) ==~ /repair-record-${w.build.number}( \([0-9]+\))?\.txt/
  assert w.encodings[path] == 'UTF-8'
  List<String> lines = w.files[path].readLines()
  assert lines[0] == 'Name\tAgent\tStatus\tMeaning\tSeconds\tFiles'
  lines.drop(1).collectEntries {
    List<String> f = it.split('\t', -1) as List
    assert f.size() == 6: it
    [unescaped(f[0]),
     [agent: f[1], status: f[2] as int, meaning: f[3], seconds: f[4] as int, files: f[5]]]
  }
}

// What holds after every build: Ombravel got /BATCH once, a /TIMEOUT, and an input of SOURCE
// with the output of the same name in TARGET; no output had two writers; no recording ran twice
// on one agent, nor more than twice, nor a second time after anything but exit status 6.
void checkEveryBuild(World w) {
  assert w.faults.isEmpty()
  for (Map run : w.runs) {
    assert run.status != 'killed': "a time limit ended the run of $run.input"
    assert run.status != 1 || run.missing: "Ombravel refused $run.args"
    assert '/BATCH' in run.switches && run['/TIMEOUT'] != null
    assert World.parent(run.input) == World.SOURCE
    assert run.output == World.TARGET + '\\' + World.leaf(run.input)
  }
  w.runs.groupBy { it.input }.each { input, runs ->
    assert runs.size() <= 2 && runs*.agent.unique().size() == runs.size(): "$input ran as $runs"
    if (runs.size() == 2) assert runs[0].status == 6
  }
}

String repaired(String name) { "repaired from ${World.SOURCE}\\$name".toString() }

List cases = [
  [name: 'two agents, names as Windows keeps them; a blank in an agent\'s name',
   agents: ['pc 1', 'pc-2'],
   recordings: awkward + ['Zapisi.mpg', 'notes.txt'], folders: [source + '\\old.mpg'],
   present: [(target + '\\Zapisi.mpg'): 'done before', (target + '\\Zapisi.mpg.txt'): 'log'],
   check: { World w ->
     for (String name : awkward) {
       assert runsOf(w, name).size() == 1: name
       assert w.files[target + '\\' + name] == repaired(name)
       assert record(w)[name].status == 0 && record(w)[name].files == target + '\\' + name
     }
     assert w.files[target + '\\Zapisi.mpg'] == 'done before' && runsOf(w, 'Zapisi.mpg').isEmpty()
     assert record(w)['Zapisi.mpg'].status == -1
     assert !record(w).containsKey('notes.txt') && !record(w).containsKey('old.mpg')
     assert record(w).size() == awkward.size() + 1
     assert w.runs*.agent.unique().sort() == ['pc 1', 'pc-2']
     assert w.turns.now <= 60 * awkward.size() / 2 + 5: 'both agents work all the time'
     assert w.build.result == 'SUCCESS'
     assert w.build.description.contains('8 repaired, 1 skipped, 0 failed')
     assert !w.files.keySet().any { it.endsWith('.unfinished') }
   }],
  [name: 'one agent repairs every file; an earlier record of the same build number is kept',
   agents: ['pc1'], recordings: ['a.mpg', 'b.mpg', 'c.mpg'],
   present: [(target + '\\repair-record-1.txt'): 'an earlier job\'s build 1',
             (target + '\\repair-record-1 (2).txt'): 'and its build 1 after that'],
   check: { World w ->
     assert w.files[target + '\\repair-record-1.txt'] == 'an earlier job\'s build 1'
     assert w.files[target + '\\repair-record-1 (2).txt'] == 'and its build 1 after that'
     assert w.log.contains('The record: ' + target + '\\repair-record-1 (3).txt')
     ['a.mpg', 'b.mpg', 'c.mpg'].each { assert runsOf(w, it) == ['pc1:0'] }
     // A run's seconds, not the wait for the agent.
     assert record(w).values()*.seconds == [60, 60, 60] && w.turns.now == 180
     assert w.build.result == 'SUCCESS'
   }],
  [name: 'a locked agent (a blank in its name): its files are retried on the others, in parallel',
   agents: [[name: 'pc 1', lockedRuns: 99], 'pc2', 'pc3'],
   recordings: ['1.mpg', '2.mpg', '3.mpg', '4.mpg', '5.mpg', '6.mpg'],
   check: { World w ->
     for (int i = 1; i <= 6; i++) {
       List<String> runs = runsOf(w, "${i}.mpg")
       assert runs == ['pc2:0'] || runs == ['pc3:0'] ||
              runs[0] == 'pc 1:6' && runs[1] ==~ /pc[23]:0/
       assert w.files[target + "\\${i}.mpg"] == repaired("${i}.mpg")
       assert record(w)["${i}.mpg"].agent == runs.collect { it.split(':')[0] }.join(', ')
     }
     assert w.runs.count { it.agent == 'pc 1' } >= 1
     assert w.log.any { it ==~ /[0-9]\.mpg: repaired on pc[23] \(exit status 6 on pc 1 before\)/ }
     assert w.turns.now <= 60 * 4 + 5: 'the retries do not wait for each other'
     assert w.build.result == 'SUCCESS'
   }],
  [name: 'status 6 on both agents: each file tried on the other at once, no third time',
   agents: [[name: 'pc1', lockedRuns: 99], [name: 'pc2', lockedRuns: 99]],
   recordings: ['a.mpg', 'b.mpg'],
   check: { World w ->
     for (String name : ['a.mpg', 'b.mpg']) {
       assert runsOf(w, name).sort() == ['pc1:6', 'pc2:6']
       assert w.unstable.count { it.startsWith("$name: exit status 6") } == 1
       assert record(w)[name].status == 6
       assert record(w)[name].agent.split(', ').sort() == ['pc1', 'pc2']
     }
     // One branch holds its agent while it asks; the other asks again a minute later.
     assert w.turns.now < 3 * 60 && w.build.result == 'UNSTABLE'
   }],
  [name: 'status 6 with one agent: reported at once, the build ends',
   agents: [[name: 'pc1', lockedRuns: 99]], recordings: ['a.mpg', 'b.mpg'],
   check: { World w ->
     assert runsOf(w, 'a.mpg') == ['pc1:6'] && runsOf(w, 'b.mpg') == ['pc1:6']
     assert w.unstable.size() == 2 && w.unstable.every { it.contains('no other agent is online') }
     assert w.turns.now < 60 && w.build.result == 'UNSTABLE'
   }],
  [name: 'status 6 while the other agent is offline: reported at once',
   agents: [[name: 'pc1', lockedRuns: 99], [name: 'pc2', online: false]], recordings: ['a.mpg'],
   check: { World w ->
     assert runsOf(w, 'a.mpg') == ['pc1:6'] && w.unstable[0].contains('no other agent is online')
     assert w.turns.now < 60
   }],
  [name: 'status 6 while the other agent stays busy: reported after RETRY_MINUTES',
   agents: ['pc2', [name: 'pc1', lockedRuns: 99]], recordings: ['long.mpg', 'b.mpg'],
   seconds: ['long.mpg': 3600], params: [RETRY_MINUTES: '2'],
   check: { World w ->
     assert runsOf(w, 'b.mpg') == ['pc1:6'] && runsOf(w, 'long.mpg') == ['pc2:0']
     assert w.unstable.size() == 1
     assert w.unstable[0].contains('no other agent was free within 2 minute(s)')
     assert record(w)['b.mpg'].status == 6 && w.build.result == 'UNSTABLE'
   }],
  [name: 'status 6 while the other agent is lost: reported when the wait\'s time limit ends',
   agents: [[name: 'pc2', loseInRun: true], [name: 'pc1', lockedRuns: 99]],
   recordings: ['long.mpg', 'b.mpg'], seconds: ['long.mpg': 600], params: [RETRY_MINUTES: '2'],
   check: { World w ->
     assert runsOf(w, 'b.mpg') == ['pc1:6'] && runsOf(w, 'long.mpg') == ['pc2:lost']
     assert record(w)['b.mpg'].meaning.contains('no other agent was free within 2 minute(s)')
     // The wait's limit: 2 minutes and one run's time (3600 s and 10 minutes).
     assert w.turns.now >= (2 + 70) * 60 && w.turns.now < (2 + 70) * 60 + 120
     assert w.build.result == 'FAILURE'
   }],
  [name: 'a failed file: its files set aside, repaired by the next build',
   agents: ['pc1', 'pc2'], recordings: ['bad.mpg', 'good.mpg'], outcomes: ['bad.mpg': [5]],
   builds: 2,
   check: { World w, int number ->
     if (number == 1) {
       assert runsOf(w, 'bad.mpg').size() == 1 && runsOf(w, 'bad.mpg')[0].endsWith(':5')
       assert w.files[failed + '\\bad.mpg'] == "part of $source\\bad.mpg".toString()
       assert w.files.containsKey(failed + '\\bad.mpg.txt')
       assert !w.files.containsKey(target + '\\bad.mpg')
       assert !w.files.containsKey(target + '\\bad.mpg.txt')
       assert record(w)['bad.mpg'].files == failed + '\\bad.mpg'
       assert w.unstable.size() == 1 && w.unstable[0].startsWith('bad.mpg: exit status 5')
     } else {
       assert runsOf(w, 'bad.mpg').size() == 1 && runsOf(w, 'good.mpg').isEmpty()
       assert w.files[target + '\\bad.mpg'] == repaired('bad.mpg')
       assert w.build.result == 'SUCCESS'
     }
   }],
  [name: 'failures of one file in turn: each one\'s files beside the others\', "bad (3).mpg"',
   agents: ['pc1'], recordings: ['bad.mpg', 'cut.mpg'], outcomes: ['bad.mpg': [5, 4, 0]],
   // A lone log in failed\ takes its number from the output and log of a later failure.
   present: [(failed + '\\bad (2).mpg.txt'): 'older log', (failed + '\\cut.mpg'): 'cut before',
             (target + '\\cut.mpg'): 'part', (target + '\\cut.mpg.unfinished'): ''],
   folders: [failed], builds: 3,
   check: { World w, int number ->
     Map<String, String> inFailed = w.files.findAll { it.key.startsWith(failed) }
     String one = "part of $source\\bad.mpg".toString(), log = "log of $source\\bad.mpg".toString()
     if (number == 1) {
       assert inFailed == [(failed + '\\bad (2).mpg.txt'): 'older log',
                           (failed + '\\cut.mpg'): 'cut before',
                           (failed + '\\cut (2).mpg'): 'part',
                           (failed + '\\bad.mpg'): one, (failed + '\\bad.mpg.txt'): log]
       assert record(w)['bad.mpg'].files == failed + '\\bad.mpg'
       assert w.files[target + '\\cut.mpg'] == repaired('cut.mpg')
     } else if (number == 2) {
       assert inFailed.size() == 7
       assert inFailed[failed + '\\bad.mpg'] == one && inFailed[failed + '\\bad.mpg.txt'] == log
       assert inFailed[failed + '\\bad (2).mpg.txt'] == 'older log'
       assert inFailed[failed + '\\bad (3).mpg'] == one
       assert inFailed[failed + '\\bad (3).mpg.txt'] == log
       assert record(w)['bad.mpg'].files == failed + '\\bad (3).mpg'
       assert record(w)['bad.mpg'].status == 4
     } else {
       assert w.files[target + '\\bad.mpg'] == repaired('bad.mpg')
       assert w.files.findAll { it.key.startsWith(failed) }.size() == 7
     }
   }],
  [name: 'leftovers: an unfinished run\'s output and a lone log set aside, the files repaired',
   agents: ['pc1'], recordings: ['cut.mpg', 'old.mpg', 'done.mpg'],
   present: [(target + '\\cut.mpg'): 'part', (target + '\\cut.mpg.unfinished'): '',
             (target + '\\old.mpg.txt'): 'old log', (target + '\\done.mpg'): 'done before'],
   check: { World w ->
     assert w.files[failed + '\\cut.mpg'] == 'part'
     assert w.files[failed + '\\old.mpg.txt'] == 'old log'
     assert w.files[target + '\\cut.mpg'] == repaired('cut.mpg')
     assert w.files[target + '\\old.mpg'] == repaired('old.mpg')
     assert w.files[target + '\\done.mpg'] == 'done before' && runsOf(w, 'done.mpg').isEmpty()
     assert !w.files.containsKey(target + '\\cut.mpg.unfinished')
     assert w.build.result == 'SUCCESS'
   }],
  [name: 'a leftover held open by a run that goes on: the file is not run',
   agents: ['pc1'], recordings: ['cut.mpg'],
   present: [(target + '\\cut.mpg'): 'part', (target + '\\cut.mpg.unfinished'): ''],
   heldOpen: [target + '\\cut.mpg'],
   check: { World w ->
     assert runsOf(w, 'cut.mpg').isEmpty() && w.files[target + '\\cut.mpg'] == 'part'
     assert w.files.containsKey(target + '\\cut.mpg.unfinished')
     assert w.unstable.size() == 1 && w.unstable[0].contains('could not be moved to failed')
   }],
  [name: 'an agent lost in a run: the others go on, the next build repairs its file',
   agents: [[name: 'pc1', loseInRun: true], 'pc2'], recordings: ['a.mpg', 'b.mpg', 'c.mpg'],
   builds: 2,
   check: { World w, int number ->
     if (number == 1) {
       assert w.build.result == 'FAILURE' && w.runs.count { it.status == 'lost' } == 1
       String lost = World.leaf(w.runs.find { it.status == 'lost' }.input)
       assert w.files.containsKey(target + "\\${lost}.unfinished")
       assert record(w)[lost].meaning.startsWith('not finished; stopped: ')
       assert record(w)[lost].meaning.contains('pc1 was lost')
       assert w.build.description.contains('2 repaired, 0 skipped, 1 failed')
       (['a.mpg', 'b.mpg', 'c.mpg'] - lost).each {
         assert w.files[target + '\\' + it] == repaired(it)
       }
     } else {
       assert w.runs.size() == 1 && w.runs[0].status == 0
       String name = World.leaf(w.runs[0].input)
       assert w.files[failed + '\\' + name] == "part of $source\\$name".toString()
       assert w.files[target + '\\' + name] == repaired(name)
       assert w.build.result == 'SUCCESS'
     }
   }],
]

// With /LOGONLY a run writes its log alone.
cases << [name: '/LOGONLY: a file is done when its log is there; only the log is set aside',
          agents: ['pc1', 'pc2'], recordings: ['a.mpg', 'bad.mpg', 'old.mpg', 'both.mpg'],
          params: [SWITCHES: '/logonly'], outcomes: ['bad.mpg': [5, 0]], builds: 2,
          // An output without its log; a file repaired before, output and log.
          present: [(target + '\\old.mpg'): 'done before',
                    (target + '\\both.mpg'): 'done before', (target + '\\both.mpg.txt'): 'log'],
          check: { World w, int number ->
            assert runsOf(w, 'old.mpg').isEmpty() && runsOf(w, 'both.mpg').isEmpty()
            assert w.files[target + '\\old.mpg'] == 'done before'
            assert !w.files.containsKey(target + '\\old.mpg.txt')
            assert record(w)['old.mpg'].meaning.startsWith('not run: its output is there')
            assert record(w)['both.mpg'].status == -1
            assert record(w)['both.mpg'].meaning == 'skipped, its log already exists'
            assert w.files[target + '\\a.mpg.txt'] == "log of $source\\a.mpg".toString()
            assert !w.files.containsKey(target + '\\a.mpg')
            if (number == 1) {
              assert runsOf(w, 'a.mpg').size() == 1 && runsOf(w, 'a.mpg')[0] ==~ /pc[12]:0/
              assert record(w)['a.mpg'].files == target + '\\a.mpg.txt'
              assert w.files.findAll { it.key.startsWith(failed) }.keySet() ==
                  [failed + '\\bad.mpg.txt'] as Set
              assert record(w)['bad.mpg'].files == failed + '\\bad.mpg.txt'
              assert w.build.description.contains('1 repaired, 1 skipped, 1 failed, 1 not run')
            } else {
              // The good log stays where it is and is not run again; the failed file is.
              assert runsOf(w, 'a.mpg').isEmpty() && record(w)['a.mpg'].status == -1
              assert record(w)['a.mpg'].files == target + '\\a.mpg.txt'
              assert runsOf(w, 'bad.mpg').size() == 1 && runsOf(w, 'bad.mpg')[0] ==~ /pc[12]:0/
              assert w.files.findAll { it.key.startsWith(failed) }.size() == 1
              assert w.build.description.contains('1 repaired, 2 skipped, 0 failed, 1 not run')
            }
          }]
// A recording listed, and gone (the share away for a while) when its run starts.
cases << [name: 'a recording gone when its run starts: said so, and run by the next build',
          agents: ['pc1'], recordings: ['a.mpg'], listedOnly: ['gone.mpg'], builds: 2,
          check: { World w, int number ->
            if (number == 1) {
              assert runsOf(w, 'gone.mpg') == ['pc1:1']
              assert record(w)['gone.mpg'].meaning ==
                  'the command line was refused; the recording was not there'
              assert w.unstable == ['gone.mpg: exit status 1, the command line was refused on ' +
                                    'pc1; the recording was not there']
              w.listedOnly.clear()
              w.files[source + '\\gone.mpg'] = 'recording gone.mpg'
            } else {
              assert runsOf(w, 'gone.mpg') == ['pc1:0'] && runsOf(w, 'a.mpg').isEmpty()
            }
          }]
// A recording still being written: left for the next build, which takes it; no failure.
cases << [name: 'a recording still being written (/SETTLE): told, and taken by the next build',
          agents: ['pc1'], recordings: ['new.mpg', 'old.mpg'], writtenAgo: ['new.mpg': 9 * 60],
          params: [SETTLE_MINUTES: '10'], builds: 2,
          check: { World w, int number ->
            if (number == 1) {
              assert runsOf(w, 'new.mpg') == ['pc1:7'] && runsOf(w, 'old.mpg') == ['pc1:0']
              assert record(w)['new.mpg'].status == 7 && record(w)['new.mpg'].files == ''
              assert record(w)['new.mpg'].meaning ==
                  'the recording is still being written; the next build takes it'
              assert w.log.contains('new.mpg: exit status 7, the recording is still being ' +
                                    'written on pc1; the next build takes it')
              assert w.build.description.contains(
                  '1 repaired, 0 skipped, 0 failed, 1 still being written')
              assert w.build.result == 'SUCCESS' && w.unstable.isEmpty()
              assert !w.files.keySet().any { it.startsWith(target + '\\new.mpg') }
              w.writtenAgo['new.mpg'] = 10 * 60
            } else {
              assert runsOf(w, 'new.mpg') == ['pc1:0'] && runsOf(w, 'old.mpg').isEmpty()
              assert w.files[target + '\\new.mpg'] == repaired('new.mpg')
            }
          }]
// Exit statuses but 0: each a failure, told with its meaning, its files set aside, the file run
// again by the next build. A negative status is a process that Windows ended (0xC0000005, -1).
[[-1073741819, 'an exit status Ombravel does not use', true],
 [-1, 'an exit status Ombravel does not use', true],
 [-2, 'an exit status Ombravel does not use', true],
 [42, 'an exit status Ombravel does not use', true]].each { int status, String told, boolean left ->
  cases << [name: "exit status ${status}: a failure, \"${told}\"", agents: ['pc1'],
            recordings: ['x.mpg', 'good.mpg'], outcomes: ['x.mpg': [status]], builds: 2,
            check: { World w, int number ->
              if (number == 1) {
                assert runsOf(w, 'x.mpg') == ["pc1:${status}".toString()]
                String note = left ? '; what it left is in failed\\' : ''
                assert record(w)['x.mpg'].status == status
                assert record(w)['x.mpg'].meaning == told + note
                assert w.unstable ==
                    ["x.mpg: exit status ${status}, ${told} on pc1${note}".toString()]
                assert w.build.result == 'UNSTABLE'
                assert w.build.description.contains('1 repaired, 0 skipped, 1 failed')
                assert !w.files.containsKey(target + '\\x.mpg')
                assert w.files.containsKey(failed + '\\x.mpg') == left
              } else {
                assert runsOf(w, 'x.mpg') == ['pc1:0'] && runsOf(w, 'good.mpg').isEmpty()
                assert w.build.result == 'SUCCESS'
              }
            }]
}
// Names that would leave SOURCE or TARGET or mean something else, a tab that would break the
// record's columns, and names that are one file on a share that ignores letter case.
List<String> notPlain = ['CON.mpg', 'Nul.txt.mpg', 'a\tb.mpg', 'a\nb.mpg', 'C:x.mpg', 'x?.mpg']
List<String> escaping = ['..\\..\\..\\x.mpg', '../y.mpg']
cases << [name: 'names that are not plain, or differ only in letter case: not run, and said so',
          agents: ['pc1', 'pc2'],
          recordings: notPlain + ['film.mpg', 'Film.mpg', 'FILM.MPG', 'other.mpg'],
          listedOnly: escaping,
          check: { World w ->
            assert w.runs*.input.sort() == [source + '\\FILM.MPG', source + '\\other.mpg']
            for (String name : notPlain + escaping) {
              assert record(w)[name].meaning == 'not run: not a plain file name': name
              assert record(w)[name].status == -2 && record(w)[name].files == ''
            }
            for (String name : ['film.mpg', 'Film.mpg']) {
              assert record(w)[name].meaning == 'not run: differs from FILM.MPG only in letter case'
            }
            assert record(w)['FILM.MPG'].status == 0 && record(w).size() == 12
            assert w.unstable.contains('a\\tb.mpg: not run: not a plain file name')
            assert w.unstable.contains('..\\\\..\\\\..\\\\x.mpg: not run: not a plain file name')
            assert w.unstable.size() == 10 && w.build.result == 'UNSTABLE'
            assert w.build.description.contains('2 repaired, 0 skipped, 0 failed, 10 not run')
            assert !w.files.keySet().any { it.startsWith(failed) }
          }]

// SWITCHES and SETTLE_MINUTES as given (null: unset, as on a job's first build that has it),
// and what Ombravel gets besides /BATCH and the two names.
[['', null, ['/TIMEOUT', '3600', '/SETTLE', '10']],
 ['/batch /AT 2', '0', ['/AT', '2', '/TIMEOUT', '3600']],
 ['/TIMEOUT 7200 /SAT', ' 3 ', ['/TIMEOUT', '7200', '/SAT', '/SETTLE', '3']],
 ['/SAT /BATCH /timeout 60', null, ['/SAT', '/timeout', '60', '/SETTLE', '10']],
 ['/settle 2 /SAT', '30', ['/settle', '2', '/SAT', '/TIMEOUT', '3600']],
].each { given, settle, passed ->
  cases << [name: "SWITCHES \"$given\", SETTLE_MINUTES ${settle ?: 'unset'}",
            agents: ['pc1'], recordings: ['a.mpg'],
            params: [SWITCHES: given, SETTLE_MINUTES: settle],
            check: { World w ->
              assert w.runs.size() == 1 && w.runs[0].status == 0
              assert w.runs[0].args ==
                  ['/BATCH'] + passed + [source + '\\a.mpg', target + '\\a.mpg']
            }]
}
// Parameters that would change the command line: the build stops before anything runs.
[[SWITCHES: '/AT 2 & del x'], [SWITCHES: '/SAT "'], [SWITCHES: '/AT %PATH%'],
 [SWITCHES: '/TIMEOUT /SAT'], [SWITCHES: '/SETTLE /SAT'], [SWITCHES: '/SETTLE 0'],
 [SETTLE_MINUTES: '10 & del x'], [SETTLE_MINUTES: '-1'], [TARGET: 'D:\\out" & del x & "'],
 [OMBRAVEL: 'C:\\Ombravel.exe" & calc & "']].each { given ->
  String name = given.keySet()[0]
  cases << [name: "${name} \"${given[name]}\" is refused", agents: ['pc1'], recordings: ['a.mpg'],
            params: given,
            check: { World w ->
              assert w.runs.isEmpty() && w.build.result == 'FAILURE'
              assert w.build.error.message.startsWith(name)
            }]
}

int failures = 0

// Each name of the table that the Buildbot batch's test reads too: plain or not.
File table = new File(args.length > 1 ? args[1] : 'tests/examples/file-names.json')
try {
  def pipeline = pipelineClass.newInstance()
  List<Map> rows = new groovy.json.JsonSlurper().parse(table, 'UTF-8').names
  List<Map> wrong = rows.findAll { pipeline.plainFileName(it.name) != it.plain }
  assert !wrong && rows.size() >= 30: "wrong: $wrong"
  println "ok    plain file names as the table says (${rows.size()} names)"
} catch (Throwable e) {
  failures++
  println "FAIL  plain file names as the table says\n${e.message}"
}

for (Map c : cases) {
  World w = world(c)
  int builds = c.builds ?: 1
  try {
    for (int number = 1; number <= builds; number++) {
      build(pipelineClass, w, number)
      checkEveryBuild(w)
      if (c.check.maximumNumberOfParameters == 2) c.check(w, number) else c.check(w)
    }
    println "ok    ${c.name}"
  } catch (Throwable e) {
    failures++
    println "FAIL  ${c.name}\n${e.message}"
    if (w.build?.error) println "  the build's error: ${w.build.error}"
    println "  log: ${w.log.join('\n       ')}\n  unstable: ${w.unstable.join('\n            ')}"
  }
}
println "${cases.size() + 1 - failures} of ${cases.size() + 1} cases passed"
System.exit(failures == 0 ? 0 : 1)
