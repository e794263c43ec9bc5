#!/usr/bin/perl
# Keeps every example command of the lintoro-cli man page as --help prints it: help2man makes
# each line, a backslash continuation too, a paragraph of its own, so the page showed a blank
# line after each '\' and filled long commands into other line breaks. Here each command,
# continuations included, becomes one block of unfilled lines that can be pasted as it is.
#   perl man-examples.pl PAGE      (rewrites PAGE)
use strict;
use warnings;

my $page = shift or die "usage: man-examples.pl PAGE\n";
open (my $in, '<', $page) or die "cannot read $page: $!\n";
my @lines = <$in>;
close ($in);

my @out;
my $inExamples = 0;

for (my $i = 0; $i < @lines; ++$i)
{
    $inExamples = ($lines[$i] =~ /^\.SH EXAMPLES/) if $lines[$i] =~ /^\.SH /;

    if ($inExamples && $lines[$i] eq ".IP\n" && $i + 1 < @lines && $lines[$i + 1] =~ /^lintoro\\-cli /)
    {
        push @out, ".IP\n", ".nf\n", $lines[++$i];

        # A line ending in an escaped backslash goes on in the next paragraph.
        while ($lines[$i] =~ /\\e\n\z/ && $i + 2 < @lines && $lines[$i + 1] eq ".IP\n")
        {
            $i += 2;
            push @out, $lines[$i];
        }

        push @out, ".fi\n";
        next;
    }

    push @out, $lines[$i];
}

open (my $outFile, '>', $page) or die "cannot write $page: $!\n";
print $outFile @out;
close ($outFile) or die "cannot write $page: $!\n";
