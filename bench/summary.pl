#!/usr/bin/perl
# Reads the hyperfine JSON files and memory.txt of bench/run.sh result
# folders and prints a Markdown summary: medians, ratios and the targets.
# With several folders (repeated runs), each figure is the median of the
# runs' medians and each peak memory the largest seen.
use strict;
use warnings;
use JSON::PP;

my @dirs = @ARGV or die "usage: summary.pl RESULT_FOLDER...\n";

sub median {
    my @v = sort { $a <=> $b } @_;
    return @v % 2 ? $v[$#v / 2] : ($v[@v / 2 - 1] + $v[@v / 2]) / 2;
}

# Empty when a set was not run (bench/run.sh RUNS SET...).
sub medians {
    my ($name) = @_;
    my %all;
    for my $dir (@dirs) {
        open my $f, '<', "$dir/$name.json" or return {};
        local $/;
        my $json = decode_json(<$f>);
        push @{ $all{ $_->{command} } }, $_->{median} for @{ $json->{results} };
    }
    return { map { $_ => median(@{ $all{$_} }) } keys %all };
}

my %mem;
for my $dir (@dirs) {
    open my $f, '<', "$dir/memory.txt" or next;
    while (<$f>) {
        my ($label, $kb) = split;
        $mem{$label} = $kb if defined $kb && (!defined $mem{$label} || $kb > $mem{$label});
    }
}

my @checks;
sub check {
    my ($what, $value, $op, $limit, $unit) = @_;
    my $ok = $op eq '<=' ? $value <= $limit : $value >= $limit;
    push @checks, sprintf("| %s | %.2f%s | %s %s%s | %s |", $what, $value, $unit, $op, $limit, $unit,
        $ok ? 'met' : 'MISSED');
}

sub mib { defined $_[0] ? sprintf('%.1f', $_[0] / 1024) : '?' }

my $l100 = medians('convert-lines100');
my $l50  = medians('convert-line50');
my $l5   = medians('convert-line5');
my $cnt  = medians('count-lines100');
my $sm   = medians('convert-small');
my $u100 = medians('convert-lines100-utf8');
my $u50  = medians('convert-line50-utf8');
my $ucnt = medians('count-lines100-utf8');

sub ratio { my ($x, $y) = @_; return defined $x && defined $y && $y > 0 ? $x / $y : undef }
sub secs { defined $_[0] ? sprintf('%.3f', $_[0]) : '-' }

print "## Medians (seconds)\n\n";
if (%$l100) {
    print "| Command | 100 MiB, lines | 50 MiB, one line | peak MiB (one line) |\n|---|---:|---:|---:|\n";
    for my $c (qw(sed perl recode cp+sync veradiroz)) {
        my $memKey = $c eq 'veradiroz' ? 'veradiroz-convert/line50' : "$c/line50";
        printf "| %s | %s | %s | %s |\n", $c, secs($l100->{$c}), secs($l50->{$c}),
            $c eq 'cp+sync' ? '-' : mib($mem{$memKey});
    }
}
if (%$u100) {
    print "\nUTF-8 corpus:\n\n";
    print "| Command | 100 MiB, lines | 50 MiB, one line | peak MiB (one line) |\n|---|---:|---:|---:|\n";
    for my $c (qw(sed perl recode cp+sync veradiroz)) {
        printf "| %s | %s | %s | %s |\n", $c, secs($u100->{$c}), secs($u50->{$c}),
            $c eq 'veradiroz' ? mib($mem{'veradiroz-convert-utf8/line50'}) : '-';
    }
}
printf "\n| Command | Median (s) |\n|---|---:|\n";
printf "| veradiroz convert, 5 MiB one line | %s |\n", secs($l5->{'veradiroz-5MiB'});
printf "| veradiroz convert, 50 MiB one line | %s |\n", secs($l5->{'veradiroz-50MiB'});
printf "| wc -l, 100 MiB | %s |\n", secs($cnt->{'wc -l'});
printf "| veradiroz count, 100 MiB | %s |\n", secs($cnt->{veradiroz});
printf "| wc -l, 100 MiB UTF-8 | %s |\n", secs($ucnt->{'wc -l'});
printf "| veradiroz count, 100 MiB UTF-8 | %s |\n", secs($ucnt->{veradiroz});
printf "| sed -i, 2,000 small files | %s |\n", secs($sm->{'sed -i'});
printf "| sed -i + sync -f, 2,000 small files | %s |\n", secs($sm->{'sed -i + sync -f'});
printf "| veradiroz convert, 2,000 small files | %s |\n", secs($sm->{veradiroz});

sub check_if {
    my ($what, $value, @rest) = @_;
    check($what, $value, @rest) if defined $value;
}
check_if('Convert 100 MiB: sed / ours', ratio($l100->{sed}, $l100->{veradiroz}), '>=', 5, 'x');
check_if('Convert 100 MiB: ours / durable copy', ratio($l100->{veradiroz}, $l100->{'cp+sync'}), '<=', 1.5, 'x');
check_if('Convert 50 MiB line: sed / ours', ratio($l50->{sed}, $l50->{veradiroz}), '>=', 5, 'x');
check_if('Convert one line: 50 MiB / 5 MiB', ratio($l5->{'veradiroz-50MiB'}, $l5->{'veradiroz-5MiB'}), '<=', 10.5, 'x');
check_if('Convert 50 MiB line: peak memory', defined $mem{'veradiroz-convert/line50'} ? $mem{'veradiroz-convert/line50'} / 1024 : undef, '<=', 32, ' MiB');
check_if('Count 100 MiB: ours / wc -l', ratio($cnt->{veradiroz}, $cnt->{'wc -l'}), '<=', 2, 'x');
check_if('2,000 small files: ours / sed -i', ratio($sm->{veradiroz}, $sm->{'sed -i'}), '<=', 2, 'x');
if (-e "$dirs[0]/convert-sets.json") {
    my $sets = medians('convert-sets');
    check_if('Convert 100 MiB: --all-named / --defaults', ratio($sets->{'all-named'}, $sets->{defaults}), '<=', 1.5, 'x');
}
check_if('UTF-8: convert 100 MiB: sed / ours', ratio($u100->{sed}, $u100->{veradiroz}), '>=', 5, 'x');
check_if('UTF-8: convert 50 MiB line: sed / ours', ratio($u50->{sed}, $u50->{veradiroz}), '>=', 5, 'x');
check_if('UTF-8: convert 50 MiB line: peak memory', defined $mem{'veradiroz-convert-utf8/line50'} ? $mem{'veradiroz-convert-utf8/line50'} / 1024 : undef, '<=', 32, ' MiB');
check_if('UTF-8: count 100 MiB: ours / wc -l', ratio($ucnt->{veradiroz}, $ucnt->{'wc -l'}), '<=', 2, 'x');
check_if('2,000 small files: ours / (sed -i + sync -f)', ratio($sm->{veradiroz}, $sm->{'sed -i + sync -f'}), '<=', 1.3, 'x');

print "\n## Targets\n\n| Target | Measured | Limit | |\n|---|---:|---:|---|\n";
print "$_\n" for @checks;

print "\n## Peak memory (MiB)\n\n| Program | 50 MiB, one line | 100 MiB, lines |\n|---|---:|---:|\n";
for my $p (qw(sed perl recode veradiroz-convert veradiroz-count veradiroz-convert-utf8 veradiroz-count-utf8)) {
    printf "| %s | %s | %s |\n", $p, mib($mem{"$p/line50"}), mib($mem{"$p/lines100"});
}
