# The scan of cmake/check-house-rules.sh: file names on the command line, relative to the root
# (the working directory); prints each finding, exits 1 if any.
use strict;
use warnings;

# src/layers.txt: which folders each folder of src/ may include from.
my %uses;
if (open(my $layers, "<", "src/layers.txt")) {
    while (<$layers>) {
        next if /^#/ || !/\|/;
        my ($name, $list) = map { s/^\s+|\s+$//gr } (split /\|/)[0, 1];
        $uses{$name} = { map { $_ => 1 } ($name, grep { $_ ne "-" } split /\s+/, $list) };
    }
}

my $found = 0;
for my $file (@ARGV) {
    next if $file =~ m{^bench/startup/};
    open(my $in, "<", $file) or die "$file: $!\n";
    local $/;
    my $text = <$in>;
    close $in;
    if ($file =~ m{^src/([a-z]+)/} && $uses{$1}) {
        my $layer = $1;
        my $n = 0;
        for my $line (split /\n/, $text, -1) {
            $n++;
            next unless $line =~ /^\s*#\s*include\s*"([a-z]+)\//;
            next if !$uses{$1} || $uses{$layer}{$1};
            print "$file:$n: include from a folder src/$layer/ may not use: $1/\n";
            $found++;
        }
    }
    # Blank out comments and literals but keep the line breaks, so lines still count.
    $text =~ s{(/\*.*?\*/|//[^\n]*|"(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*')}
              { my $m = $1; $m =~ s/[^\n]/ /g; $m }gse;
    my @lines = split /\n/, $text, -1;
    for my $i (0 .. $#lines) {
        my $line = $lines[$i];
        if ($file !~ m{^src/platform/GL\.(cpp|h)$} &&
            $line =~ /(?<![\w.>:])(glu?[A-Z][A-Za-z0-9]*)\s*\(/) {
            print "$file:", $i + 1, ": GL call outside the seam (use gl.*): $1\n";
            $found++;
        }
        if ($file !~ m{^src/platform/} && $line =~ /(?<![\w.>:])(SDL_\w+)\s*\(/) {
            print "$file:", $i + 1, ": SDL call outside src/platform/: $1\n";
            $found++;
        }
        if ($file !~ m{^src/platform/} &&
            $line =~ /(?<![\w.>:])(emscripten_\w+|EM_JS|EM_ASM\w*)\s*\(/) {
            print "$file:", $i + 1, ": emscripten call outside src/platform/: $1\n";
            $found++;
        }
    }
}
exit($found ? 1 : 0);
